#pragma once

#include <juce_core/juce_core.h>

/** Turns one channel of float samples into integer samples of a given bit depth:
    rounded to the nearest step and clamped to full scale, optionally with TPDF
    dither of up to one step either way. JUCE's own conversion keeps the top bits,
    which rounds towards minus infinity: a DC offset and extra noise.

    The results are left-justified in 32 bits, as JUCE's writers take integers.
*/
class Quantiser
{
public:
    Quantiser (int bitsPerSample, bool useDither, juce::int64 seed);

    void process (const float* input, int* output, int numSamples);

private:
    /** juce::Random::nextFloat(), step for step, but inlined into the loop. */
    float nextFloat() noexcept
    {
        seed = (((juce::uint64) seed * 0x5deece66dULL) + 11) & 0xffffffffffffULL;
        const auto result = (float) (juce::uint32) (int) (seed >> 16) / ((float) std::numeric_limits<juce::uint32>::max() + 1.0f);
        return juce::jmin (result, 1.0f - std::numeric_limits<float>::epsilon());
    }

    int shift;
    double scale, lowest, highest;
    bool dither;
    juce::uint64 seed;
};
