#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Splitting an --output-dir job into N slices that N machines render apart: every
    machine given the same command line and folders works the slices out alike,
    so that together they write each output exactly once.
*/
namespace Sharding
{
/** The K-th of N slices, counted from 1; a count of 0 means the whole job. */
struct Shard
{
    int index = 0, count = 0;

    bool isWhole() const { return count == 0; }
    juce::String describe() const { return juce::String (index) + "/" + juce::String (count); }
};

/** Reads "K/N", or says why the text is not one. */
std::optional<Shard> parse (const juce::String& text, juce::String& error);

/** Largest N: far more than any farm, small enough to keep the numbers readable. */
constexpr int maximumShards = 100000;

/** What an output costs to render, in samples through the plug-in: its input's
    length (and tail) in every channel, plus what loading and designing costs,
    about as much as a second of stereo audio.
*/
juce::int64 estimateWork (juce::int64 lengthInSamples, int numChannels, bool tail);

/** The slice (0-based) of every job, given in the job's order with its work:
    the largest jobs first, each to the slice with the least work so far (the
    lower slice on a tie; the earlier job on equal work). Only numbers go in, so
    every machine gets the same answer.
*/
std::vector<int> assign (const std::vector<juce::int64>& work, int numShards);
} // namespace Sharding
