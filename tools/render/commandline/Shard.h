#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** --shard K/N: the K-th of N slices of an --output-dir job, counted from 1, which
    one of N machines renders; a count of 0 means the whole job.
*/
struct Shard
{
    int index = 0, count = 0;

    bool isWhole() const { return count == 0; }
    juce::String describe() const { return juce::String (index) + "/" + juce::String (count); }

    /** Reads "K/N", or says why the text is not one. */
    static std::optional<Shard> parse (const juce::String& text, juce::String& error);

    /** Largest N: far more than any farm, small enough to keep the numbers readable. */
    static constexpr int maximumCount = 100000;
};
