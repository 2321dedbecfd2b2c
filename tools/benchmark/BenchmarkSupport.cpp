/*
 * Builds the response that the benchmarks expect a path to settle on, and reads the CPU time and
 * heap use they report. SettleProbe takes such a response as its reference: its waiting loop fills
 * the capture buffer with a path's answer to an impulse, and captureMatchesReference() judges that
 * capture. The heap functions work as a pair, one taking a single reading and the other repeating
 * it until it holds still.
 */
#include "BenchmarkSupport.h"

#include "AirAbsorption.h"
#include "MinimumPhaseDesign.h"

#include <cmath>
#include <ctime>
#include <thread>

#if defined(__GLIBC__)
    #include <malloc.h>
#endif

namespace BenchmarkSupport
{
juce::AudioBuffer<float> designReferenceResponse()
{
    // The plug-in's default air: 20 degrees, 50 % humidity, 1 atmosphere.
    std::vector<float> gains;
    AirAbsorption::computeGainsPerMetre (20.0f, 50.0f, 1.0f, (float) sampleRate, responseLength, gains);

    // The FFT takes its size as a power of two: log2 (4096) = 12.
    const juce::dsp::FFT fft (juce::roundToInt (std::log2 (responseLength)));
    std::vector<std::complex<float>> frequencyBuffer ((size_t) responseLength);
    std::vector<std::complex<float>> timeBuffer ((size_t) responseLength);

    juce::AudioBuffer<float> response (1, responseLength);
    MinimumPhaseDesign::design (gains,
                                distance,
                                MinimumPhaseDesign::makeTaper (responseLength),
                                fft,
                                frequencyBuffer,
                                timeBuffer,
                                response.getWritePointer (0));
    return response;
}

double threadCpuSeconds()
{
#if defined(_WIN32)
    // Only the difference between two readings means anything, and here it includes time the
    // thread spent waiting.
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
#else
    std::timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
#endif
}

std::size_t heapBytesInUse()
{
#if defined(__GLIBC__)
    // Blocks above the mmap threshold (the engine's larger buffers) are not in the
    // arenas' count, so both have to be added.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

// Each changed reading restarts the quiet interval. If the heap never rests, the deadline ends the
// wait and the last reading is returned although it is not steady.
std::size_t waitForSteadyHeap (std::chrono::milliseconds quiet, std::chrono::milliseconds deadline)
{
    const auto start = std::chrono::steady_clock::now();
    auto lastChange = start;
    auto bytes = heapBytesInUse();

    while (std::chrono::steady_clock::now() - lastChange < quiet && std::chrono::steady_clock::now() - start < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        const auto now = heapBytesInUse();

        if (now != bytes)
        {
            bytes = now;
            lastChange = std::chrono::steady_clock::now();
        }
    }

    return bytes;
}

//==============================================================================
SettleProbe::SettleProbe (juce::AudioBuffer<float> referenceResponse, int blockSizeToUse)
    : reference (std::move (referenceResponse)),
      blockSize (blockSizeToUse),
      block (numChannels, blockSizeToUse),
      capture (numChannels, responseLength)
{
    // The waiting loop copies whole blocks into capture, which holds exactly responseLength
    // samples: 512 fills it in 8 copies, while 3000 would make the second copy run past the end.
    jassert (blockSize > 0 && responseLength % blockSize == 0);
}

bool SettleProbe::captureMatchesReference() const
{
    // Scaling by the peak makes the tolerance relative to the response's own level.
    const auto peak = reference.getMagnitude (0, 0, responseLength);

    // The engine's FFT rounding stays far below this; any remaining trace of the
    // transparent start-up response does not.
    const auto tolerance = 1.0e-4f * peak;

    // The impulse goes into every channel, so each one must match the single reference channel.
    for (int channel = 0; channel < numChannels; ++channel)
        for (int n = 0; n < responseLength; ++n)
            if (std::abs (capture.getSample (channel, n) - reference.getSample (0, n)) > tolerance)
                return false;

    return true;
}
} // namespace BenchmarkSupport
