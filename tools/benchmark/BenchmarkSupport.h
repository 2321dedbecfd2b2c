#pragma once

#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cstddef>

/** What the benchmarks share: the test signal's format, the response the plug-in
    settles on, a check that a signal path has settled on it, and the two clocks
    (CPU time and heap) that the benchmarks read.
*/
namespace BenchmarkSupport
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int responseLength = 4096;

/** Far enough for a clearly audible loss, so that the response is far from the
    transparent one the plug-in starts with.
*/
constexpr float distance = 100.0f;

/** The response the plug-in designs for its default air at the benchmark distance. */
juce::AudioBuffer<float> designReferenceResponse();

/** CPU time consumed so far by the calling thread, in seconds. On Windows the
    monotonic wall clock instead: there the thread's CPU clock advances in steps of
    10 to 16 ms (under Wine as on Windows), far coarser than one timed block.
*/
double threadCpuSeconds();

/** Bytes the heap has handed out and not taken back, from all arenas and mappings;
    0 where the C library cannot tell.
*/
std::size_t heapBytesInUse();

/** Polls heapBytesInUse() until it has not changed for the quiet interval, so that
    frees still queued on other threads (the engine drops its previous response on
    a loader thread that wakes every 10 ms) have happened; returns the last reading.
*/
std::size_t waitForSteadyHeap (std::chrono::milliseconds quiet = std::chrono::milliseconds (200),
                               std::chrono::milliseconds deadline = std::chrono::seconds (5));

/** Feeds impulses through a signal path until its output is the reference response.

    The plug-in designs on its worker, and the engine builds and crossfades to a new
    response over 50 ms of audio, so "loaded" can only be seen in the output. Two
    matching impulses in a row rule out a crossfade that is merely close to its end.
    All buffers are made up front: waiting allocates nothing, which keeps it out of
    heap measurements.
*/
class SettleProbe
{
public:
    SettleProbe (juce::AudioBuffer<float> referenceResponse, int blockSize);

    /** Calls path.process (juce::AudioBuffer<float>&) block after block; returns false
        if the output still differs from the reference when the deadline passes.
    */
    template <typename Path>
    bool waitUntilSettled (Path& path, std::chrono::milliseconds deadline = std::chrono::seconds (20))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        auto matchesInARow = 0;

        while (std::chrono::steady_clock::now() < end)
        {
            // One impulse, then silence long enough for its whole response to pass.
            for (int position = 0; position < 2 * responseLength; position += blockSize)
            {
                block.clear();

                if (position == 0)
                    for (int channel = 0; channel < numChannels; ++channel)
                        block.setSample (channel, 0, 1.0f);

                path.process (block);

                if (position < responseLength)
                    for (int channel = 0; channel < numChannels; ++channel)
                        capture.copyFrom (channel, position, block, channel, 0, blockSize);
            }

            matchesInARow = captureMatchesReference() ? matchesInARow + 1 : 0;

            if (matchesInARow == 2)
                return true;
        }

        return false;
    }

private:
    bool captureMatchesReference() const;

    juce::AudioBuffer<float> reference;
    int blockSize;
    juce::AudioBuffer<float> block;
    juce::AudioBuffer<float> capture;
};
} // namespace BenchmarkSupport
