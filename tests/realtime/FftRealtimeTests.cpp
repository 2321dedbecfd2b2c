#include "AudioThreadWatch.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// The convolution engine transforms 2 x its maximum block size on the audio thread,
// with juce::dsp::FFT's real-only transforms; the design uses the complex ones. FFTW
// allocates inside some in-place real transforms unless Source/FftwRealtimeAdapter.cpp
// is in the link, so every size from 32-sample to 8192-sample blocks is checked here.
TEST (FftRealtime, TransformsOfEveryEngineSizeNeitherAllocateNorLock)
{
    for (int order = 6; order <= 14; ++order)
    {
        const juce::dsp::FFT fft (order);
        const auto n = (size_t) fft.getSize();
        std::vector<float> real (2 * n, 0.0f);
        std::vector<juce::dsp::Complex<float>> in (n), out (n);
        real[1] = 1.0f;
        in[1] = 1.0f;

        AudioThreadWatch::reset();

        std::thread audio ([&]
                           {
                               const AudioThreadWatch::Scope watch;
                               fft.performRealOnlyForwardTransform (real.data(), true);
                               fft.performRealOnlyInverseTransform (real.data());
                               fft.perform (in.data(), out.data(), false);
                               fft.perform (out.data(), in.data(), true); });
        audio.join();

        const auto counts = AudioThreadWatch::counts();
        EXPECT_TRUE (counts.isClean()) << "size " << n << ": " << counts.allocations << " allocations, "
                                       << counts.frees << " frees, " << counts.locks << " locks";

        // Both round trips must also have computed something: the impulse is back.
        EXPECT_NEAR (in[1].real(), 1.0f, 1.0e-5f) << "size " << n;
        EXPECT_NEAR (real[1], 1.0f, 1.0e-5f) << "size " << n;
        EXPECT_NEAR (real[0], 0.0f, 1.0e-5f) << "size " << n;
    }
}
