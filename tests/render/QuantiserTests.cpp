#include "files/Quantiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
/** Quantises one value and returns it in steps (the writer's left-justified form undone). */
int quantise (Quantiser& quantiser, float value, int bitsPerSample)
{
    int result = 0;
    quantiser.process (&value, &result, 1);
    EXPECT_EQ (result & ((1 << (32 - bitsPerSample)) - 1), 0) << "not left-justified";
    return result >> (32 - bitsPerSample);
}
} // namespace

TEST (Quantiser, RoundsToTheNearestStepAndClampsAtFullScale)
{
    for (const auto bits : { 8, 16, 24 })
    {
        SCOPED_TRACE (std::to_string (bits) + " bits");
        Quantiser quantiser (bits, false, 1);
        const auto scale = std::ldexp (1.0, bits - 1);
        const auto highest = (int) scale - 1, lowest = -(int) scale;
        juce::Random random (2);

        for (int trial = 0; trial < 2000; ++trial)
        {
            // Every step of the depth is a float exactly, and comes back unchanged.
            const auto step = lowest + random.nextInt (highest - lowest + 1);
            ASSERT_EQ (quantise (quantiser, (float) (step / scale), bits), step);

            // Up to just under half a step either way rounds back to the step; an
            // eighth of full scale keeps those offsets exact in a float at 24 bits.
            const auto nearer = step / 8;

            for (const auto offset : { -0.375, -0.25, 0.25, 0.375 })
                ASSERT_EQ (quantise (quantiser, (float) ((nearer + offset) / scale), bits), nearer) << nearer << " + " << offset;
        }

        const std::pair<float, int> edges[] = {
            { 1.0f, highest },
            { 3.5f, highest },
            { std::numeric_limits<float>::infinity(), highest },
            { -1.0f, lowest },
            { -2.0f, lowest },
            { -std::numeric_limits<float>::infinity(), lowest },
            { std::numeric_limits<float>::quiet_NaN(), 0 },
            { 0.0f, 0 },
        };

        for (const auto& [value, expected] : edges)
            EXPECT_EQ (quantise (quantiser, value, bits), expected) << value;
    }
}

TEST (Quantiser, DitherIsUnbiasedAndMovesAValueByAtMostOneStep)
{
    for (const auto bits : { 8, 16 })
    {
        // On a step, a third of the way and half way between two: the average of
        // the dithered output is the input itself, which plain rounding cannot give.
        for (const auto position : { 37.0, 37.3, 37.5, -12.75 })
        {
            SCOPED_TRACE (std::to_string (bits) + " bits at step " + std::to_string (position));
            Quantiser quantiser (bits, true, 3);
            const auto scale = std::ldexp (1.0, bits - 1);
            const auto value = (float) (position / scale);

            constexpr int count = 200000;
            std::vector<float> input ((size_t) count, value);
            std::vector<int> output ((size_t) count);
            quantiser.process (input.data(), output.data(), count);

            double sum = 0.0;
            int lowestSeen = std::numeric_limits<int>::max(), highestSeen = std::numeric_limits<int>::min();

            for (const auto sample : output)
            {
                const auto step = sample >> (32 - bits);
                sum += step;
                lowestSeen = std::min (lowestSeen, step);
                highestSeen = std::max (highestSeen, step);
            }

            EXPECT_NEAR (sum / count, position, 0.01);
            EXPECT_GE (lowestSeen, (int) std::floor (position - 1.0 + 0.5));
            EXPECT_LE (highestSeen, (int) std::floor (position + 1.0 + 0.5));
            EXPECT_LT (highestSeen - lowestSeen, 3) << "triangular dither spans two steps at most";
        }
    }
}
