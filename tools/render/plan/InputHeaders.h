#pragma once

#include "run/LoopRegion.h"

#include <vector>

/** Opens the inputs of a job before anything is written: what planning needs of
    each (length, channels, loop points), and, where asked, the whole file read
    through to find damage. Short files make this many small, independent pieces of
    work, so they are shared between threads.
*/
namespace InputHeaders
{
struct Header
{
    juce::int64 length = 0;
    double sampleRate = 0.0;
    int numChannels = 0;
    LoopRegion::FileLoop loop;
};

/** Opens files[i] for every i with wanted[i] (all if wanted is empty), reading
    it through if readThrough is set; fills headers[i]. Fails with the error of the
    first bad file in the list's order, whichever thread found it first.
*/
juce::Result read (const std::vector<juce::File>& files,
                   const std::vector<bool>& wanted,
                   bool readThrough,
                   int numThreads,
                   std::vector<Header>& headers);
} // namespace InputHeaders
