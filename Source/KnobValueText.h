#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Reads a value typed for one of the knobs: a number, optionally followed by one of
    the knob's unit spellings (any case, with or without a space before it), such as
    "120 m", "120m", "-5 °C", "-5C", "80 %" or "0.9 atm". Anything else, an empty
    text or a unit of another knob, is no value: the caller keeps what it had.
*/
struct KnobValueText
{
    static std::optional<double> parse (const juce::String& text, const juce::StringArray& unitSpellings);
};
