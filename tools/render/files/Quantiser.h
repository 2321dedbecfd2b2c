#pragma once

#include <juce_core/juce_core.h>

/** Turns one channel of float samples into integer samples of a given bit depth:
    rounded to the nearest step and clamped to full scale, optionally with TPDF
    dither of up to one step either way. JUCE's own conversion keeps the top bits,
    which rounds towards minus infinity: a DC offset and extra noise.

    The results are left-justified in 32 bits, as JUCE's writers take integers.
    The dither draws the numbers juce::Random (seed) would, in the same order.
*/
class Quantiser
{
public:
    Quantiser (int bitsPerSample, bool useDither, juce::int64 seed);

    void process (const float* input, int* output, int numSamples);

private:
    /** The next count numbers of juce::Random::nextFloat()'s sequence. */
    void fillRandom (float* values, int count) noexcept;

    int shift;
    double scale, lowest, highest;
    bool dither;
    juce::uint64 seed;
};
