#pragma once

#include <juce_core/juce_core.h>

namespace StateCompare
{
/** Compares the parameter values held by two saved states, exactly. Returns an
    empty string if they are equal, else what differs.
*/
juce::String findDifference (const juce::MemoryBlock& expected, const juce::MemoryBlock& actual);
} // namespace StateCompare
