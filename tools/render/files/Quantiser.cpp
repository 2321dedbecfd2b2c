#include "Quantiser.h"

#include <cmath>

Quantiser::Quantiser (int bitsPerSample, bool useDither, juce::int64 seedValue)
    : shift (32 - bitsPerSample),
      scale (std::ldexp (1.0, bitsPerSample - 1)),
      lowest (-scale),
      highest (scale - 1.0),
      dither (useDither),
      seed ((juce::uint64) seedValue)
{
    jassert (bitsPerSample >= 8 && bitsPerSample <= 24);
}

void Quantiser::process (const float* input, int* output, int numSamples)
{
    for (int n = 0; n < numSamples; ++n)
    {
        auto value = (double) input[n] * scale;

        // The sum of two uniform values in [-0.5, 0.5): triangular, within one step either way.
        if (dither)
        {
            const auto first = nextFloat();
            value += (double) first - (double) nextFloat();
        }

        const auto step = std::isnan (value) ? 0.0 : juce::jlimit (lowest, highest, std::floor (value + 0.5));
        output[n] = (int) ((juce::uint32) (juce::int32) step << shift);
    }
}
