#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Splitting an --output-dir job into N slices that N machines render apart: every
    machine given the same command line and folders works the slices out alike,
    so that together they write each output exactly once.
*/
namespace Sharding
{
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
