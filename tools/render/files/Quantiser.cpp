#include "Quantiser.h"

#include <cmath>

namespace
{
// juce::Random's generator: seed = seed * a + c, modulo 2^48.
constexpr juce::uint64 multiplier = 0x5deece66dULL, increment = 11, mask = 0xffffffffffffULL;

constexpr juce::uint64 step (juce::uint64 seed) noexcept { return (seed * multiplier + increment) & mask; }

// Four steps at once, so that four seeds a step apart can each go four ahead:
// seed * a^4 + c (a^3 + a^2 + a + 1).
constexpr juce::uint64 multiplier4 = (multiplier * multiplier * multiplier * multiplier) & mask;
constexpr juce::uint64 increment4 = (increment * (multiplier * multiplier * multiplier + multiplier * multiplier + multiplier + 1)) & mask;

constexpr juce::uint64 stepFour (juce::uint64 seed) noexcept { return (seed * multiplier4 + increment4) & mask; }

static_assert (stepFour (12345) == step (step (step (step (12345)))));

/** What juce::Random::nextFloat() makes of a seed. */
inline float toFloat (juce::uint64 seed) noexcept
{
    const auto value = (float) (juce::uint32) (int) (seed >> 16) / ((float) std::numeric_limits<juce::uint32>::max() + 1.0f);
    return juce::jmin (value, 1.0f - std::numeric_limits<float>::epsilon());
}

constexpr int blockSize = 256;
} // namespace

Quantiser::Quantiser (int bitsPerSample, bool useDither, juce::int64 seedValue)
    : shift (32 - bitsPerSample),
      scale (std::ldexp (1.0, bitsPerSample - 1)),
      lowest (-scale),
      highest (scale - 1.0),
      dither (useDither),
      seed ((juce::uint64) seedValue & mask)
{
    jassert (bitsPerSample >= 8 && bitsPerSample <= 24);
}

void Quantiser::fillRandom (float* values, int count) noexcept
{
    auto n = 0;

    // Four seeds a step apart, each going four steps at a time: four independent
    // chains of multiplications instead of one, the same numbers in the same order.
    if (count >= 4)
    {
        auto s0 = step (seed), s1 = step (s0), s2 = step (s1), s3 = step (s2);

        for (; n + 4 <= count; n += 4)
        {
            values[n] = toFloat (s0);
            values[n + 1] = toFloat (s1);
            values[n + 2] = toFloat (s2);
            values[n + 3] = toFloat (s3);
            seed = s3;
            s0 = stepFour (s0), s1 = stepFour (s1), s2 = stepFour (s2), s3 = stepFour (s3);
        }
    }

    for (; n < count; ++n)
        values[n] = toFloat (seed = step (seed));
}

void Quantiser::process (const float* input, int* output, int numSamples)
{
    float random[2 * blockSize];

    for (int offset = 0; offset < numSamples; offset += blockSize)
    {
        const auto count = std::min (blockSize, numSamples - offset);

        if (dither)
            fillRandom (random, 2 * count);

        for (int n = 0; n < count; ++n)
        {
            auto value = (double) input[offset + n] * scale;

            // The sum of two uniform values in [-0.5, 0.5): triangular, within one step either way.
            if (dither)
                value += (double) random[2 * n] - (double) random[2 * n + 1];

            // Rounded half up, clamped, NaN as silence. With whole-numbered bounds,
            // clamping before the floor gives what clamping after it would, and the
            // floor of a value this small is its truncation, less one below zero.
            value = std::isnan (value) ? 0.0 : std::max (lowest, std::min (highest, value + 0.5));
            auto step = (int) value;
            step -= (double) step > value ? 1 : 0;
            output[offset + n] = (int) ((juce::uint32) step << shift);
        }
    }
}
