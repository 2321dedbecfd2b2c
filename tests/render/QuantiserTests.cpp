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

TEST (Quantiser, DrawsItsDitherAsJuceRandomDoesWhateverTheBlockLengths)
{
    // The straightforward form, one juce::Random draw after another: a file
    // rendered again must get the same dither, sample for sample, however its
    // samples are split into calls.
    const auto reference = [] (const std::vector<float>& input, int bits, bool dither, juce::int64 seed)
    {
        juce::Random random (seed);
        const auto scale = std::ldexp (1.0, bits - 1);
        std::vector<int> output;

        for (auto sample : input)
        {
            auto value = (double) sample * scale;

            if (dither)
            {
                const auto first = random.nextFloat();
                value += (double) first - (double) random.nextFloat();
            }

            const auto step = std::isnan (value) ? 0.0 : juce::jlimit (-scale, scale - 1.0, std::floor (value + 0.5));
            output.push_back ((int) ((juce::uint32) (juce::int32) step << (32 - bits)));
        }

        return output;
    };

    juce::Random source (7);
    std::vector<float> input;

    for (int n = 0; n < 3000; ++n)
        input.push_back ((source.nextFloat() * 2.2f - 1.1f) * (n % 7 == 0 ? 1.0e-4f : 1.0f));

    // Exact halves of a step either way, full scale and past it, and what no file should hold.
    for (auto special : { 0.5f / 32768.0f, -0.5f / 32768.0f, -1.5f / 32768.0f, 1.0f, -1.0f, 4.0f, -4.0f, 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        input.insert (input.begin() + 100, special);

    for (auto bits : { 8, 16, 24 })
    {
        for (auto dither : { false, true })
        {
            for (auto callLength : { 1, 3, 256, 257, 4096 })
            {
                SCOPED_TRACE (juce::String (bits) + " bits, dither " + (dither ? "on" : "off") + ", calls of " + juce::String (callLength));
                Quantiser quantiser (bits, dither, 0x4d697374 + bits);
                std::vector<int> output (input.size());

                for (size_t offset = 0; offset < input.size(); offset += (size_t) callLength)
                    quantiser.process (input.data() + offset, output.data() + offset, (int) std::min ((size_t) callLength, input.size() - offset));

                EXPECT_EQ (output, reference (input, bits, dither, 0x4d697374 + bits));
            }
        }
    }
}
