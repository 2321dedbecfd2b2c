#include "AirfadeAudioProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using TestHelpers::waitUntil;

namespace
{
constexpr int responseLength = 4096;

struct Air
{
    float temperature, humidity, pressure, distance;
};

/** A processor prepared for one host setting, whose first design already uses the
    given air: a block before preparing hands the values to the filter.
*/
struct Rig
{
    Rig (double sampleRateIn, int blockSizeIn, int channelsIn, Air air)
        : sampleRate (sampleRateIn), blockSize (blockSizeIn), channels (channelsIn), buffer (channels, blockSize)
    {
        EXPECT_TRUE (processor.setBusesLayout (TestHelpers::monoOrStereoLayout (channels)));

        set ("temperature", air.temperature);
        set ("humidity", air.humidity);
        set ("pressure", air.pressure);
        set ("distance", air.distance);

        buffer.clear();
        processor.processBlock (buffer, midi);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void set (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Processes one block made by fill; returns the input. */
    juce::AudioBuffer<float> process (const std::function<void (juce::AudioBuffer<float>&)>& fill)
    {
        fill (buffer);
        juce::AudioBuffer<float> input (buffer);
        processor.processBlock (buffer, midi);
        return input;
    }

    juce::AudioBuffer<float> processNoise()
    {
        return process ([this] (auto& b)
                        { TestHelpers::fillWithNoise (b, random, 1.0f); });
    }

    /** Processes full-scale noise until the designed filter audibly changes it. */
    bool waitUntilFiltered()
    {
        return waitUntil ([this]
                          {
                              const auto input = processNoise();
                              float difference = 0.0f;

                              for (int channel = 0; channel < channels; ++channel)
                                  for (int i = 0; i < blockSize; ++i)
                                      difference = std::max (difference, std::abs (buffer.getSample (channel, i) - input.getSample (channel, i)));

                              countNonFinite();
                              return difference > 0.01f; });
    }

    void countNonFinite()
    {
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    ++nonFinite[(size_t) channel];
    }

    AirfadeAudioProcessor processor;
    const double sampleRate;
    const int blockSize, channels;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random random { 17 };
    std::array<int, 2> nonFinite {};
};

Air corner (int index)
{
    return { index & 1 ? 50.0f : -50.0f,
             index & 2 ? 100.0f : 0.0f,
             index & 4 ? 2.0f : 0.5f,
             index & 8 ? 1000.0f : 0.0f };
}

juce::String describe (Air air)
{
    return juce::String (air.temperature) + " C, " + juce::String (air.humidity) + " %, "
           + juce::String (air.pressure) + " atm, " + juce::String (air.distance) + " m";
}
} // namespace

TEST (ExtremeInput, FiniteAudioStaysFiniteAtEveryCornerOfTheParameters)
{
    for (int index = 0; index < 16; ++index)
    {
        const auto air = corner (index);
        Rig rig (48000.0, 512, 2, air);

        // At distance 0 the design is the identity, indistinguishable from the
        // engine's initial response; the others must be heard before the check.
        if (air.distance > 0.0f)
        {
            ASSERT_TRUE (rig.waitUntilFiltered()) << describe (air);
        }

        for (int block = 0; block < 3 * responseLength / rig.blockSize; ++block)
        {
            rig.processNoise();
            rig.countNonFinite();
        }

        EXPECT_EQ (rig.nonFinite[0] + rig.nonFinite[1], 0) << describe (air);
    }
}

TEST (ExtremeInput, FiniteAudioStaysFiniteAtEverySampleRateAndBlockSize)
{
    const Air absorbing { 20.0f, 10.0f, 0.5f, 1000.0f };

    for (const auto rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        for (const auto blockSize : { 1, 8192 })
        {
            // One sample per call is the costly case: mono keeps it short.
            Rig rig (rate, blockSize, blockSize == 1 ? 1 : 2, absorbing);
            ASSERT_TRUE (rig.waitUntilFiltered()) << rate << " Hz, blocks of " << blockSize;

            for (int sample = 0; sample < 2 * responseLength; sample += blockSize)
            {
                rig.processNoise();
                rig.countNonFinite();
            }

            EXPECT_EQ (rig.nonFinite[0] + rig.nonFinite[1], 0) << rate << " Hz, blocks of " << blockSize;
        }
    }
}

TEST (ExtremeInput, HostileButFiniteSignalsStayFiniteAndFlushDenormals)
{
    const struct
    {
        const char* description;
        std::function<float (int, juce::Random&)> sample;
    } signals[] = {
        { "full-scale noise", [] (int, juce::Random& r)
          { return 2.0f * r.nextFloat() - 1.0f; } },
        { "full-scale square at Nyquist", [] (int i, juce::Random&)
          { return i % 2 == 0 ? 1.0f : -1.0f; } },
        { "full-scale DC", [] (int, juce::Random&)
          { return 1.0f; } },
        { "noise 120 dB over full scale", [] (int, juce::Random& r)
          { return 1.0e6f * (2.0f * r.nextFloat() - 1.0f); } },
        { "denormal noise", [] (int, juce::Random& r)
          { return std::numeric_limits<float>::denorm_min() * (float) r.nextInt ({ -1000, 1000 }); } },
        { "silence", [] (int, juce::Random&)
          { return 0.0f; } },
    };

    for (const auto& signal : signals)
    {
        Rig rig (48000.0, 256, 2, { 35.0f, 20.0f, 1.0f, 500.0f });
        ASSERT_TRUE (rig.waitUntilFiltered()) << signal.description;

        // Let the history fill with the signal alone, then look at the output.
        int denormals = 0;

        for (int block = 0; block < 4 * responseLength / rig.blockSize; ++block)
        {
            rig.process ([&] (auto& buffer)
                         {
                             for (int i = 0; i < buffer.getNumSamples(); ++i)
                             {
                                 const auto value = signal.sample (block * buffer.getNumSamples() + i, rig.random);
                                 buffer.setSample (0, i, value);
                                 buffer.setSample (1, i, value);
                             } });
            rig.countNonFinite();

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < rig.blockSize; ++i)
                    denormals += std::fpclassify (rig.buffer.getSample (channel, i)) == FP_SUBNORMAL ? 1 : 0;
        }

        EXPECT_EQ (rig.nonFinite[0] + rig.nonFinite[1], 0) << signal.description;
        EXPECT_EQ (denormals, 0) << signal.description;
    }
}

TEST (ExtremeInput, RecoversOnceNonFiniteInputStops)
{
    // juce::dsp::Convolution keeps the transformed input of the last response length
    // (one partition per block) and the overlap of the last block. A NaN or an
    // infinity turns its whole partition into NaN, which then spoils every output
    // sample for as long as that partition is in use: until the response has slid
    // past it, a little more than 4096 samples, plus up to two of the engine's FFT
    // frames, which hold input and overlap (its block is the host's maximum rounded
    // up to a power of two, but at most 512; its FFT two or, up to 128, four such
    // blocks long).
    // After that the output is finite again, without a reset. Each channel has an
    // engine of its own, so the other channel stays finite throughout. (With JUCE's
    // own FFT the NaN used to circulate for ever through the highest bin's imaginary
    // part, which the engine never wrote; scripts/patches/ fixes that.)
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    const struct
    {
        const char* description;
        float value;
        bool wholeBlock;
    } kinds[] = {
        { "one NaN", nan, false },
        { "one +infinity", infinity, false },
        { "one -infinity", -infinity, false },
        { "a block of NaN", nan, true },
    };

    for (const auto blockSize : { 1, 64, 480, 8192 })
    {
        for (const auto& kind : kinds)
        {
            const auto description = juce::String (kind.description) + ", blocks of " + juce::String (blockSize);
            Rig rig (48000.0, blockSize, 2, { 20.0f, 50.0f, 1.0f, 300.0f });
            ASSERT_TRUE (rig.waitUntilFiltered()) << description;
            ASSERT_EQ (rig.nonFinite[0] + rig.nonFinite[1], 0) << description;

            // The bad value lands in the middle of the block (or fills all of it), left channel only.
            const auto firstBadInput = kind.wholeBlock ? 0 : blockSize / 2;
            const auto lastBadInput = kind.wholeBlock ? blockSize - 1 : blockSize / 2;
            rig.process ([&] (auto& buffer)
                         {
                             TestHelpers::fillWithNoise (buffer, rig.random, 1.0f);

                             for (int i = firstBadInput; i <= lastBadInput; ++i)
                                 buffer.setSample (0, i, kind.value); });

            const auto engineBlock = std::min (juce::nextPowerOfTwo (blockSize), 512);
            const auto engineFft = engineBlock > 128 ? 2 * engineBlock : 4 * engineBlock;
            const auto bound = responseLength + 2 * engineFft;

            int lastBadOutput = -1;
            bool otherChannelFinite = true;

            for (int offset = 0; offset < lastBadInput + bound + 4 * blockSize; offset += blockSize)
            {
                if (offset > 0)
                    rig.processNoise();

                for (int i = 0; i < blockSize; ++i)
                {
                    if (! std::isfinite (rig.buffer.getSample (0, i)))
                        lastBadOutput = offset + i;

                    otherChannelFinite = otherChannelFinite && std::isfinite (rig.buffer.getSample (1, i));
                }
            }

            EXPECT_GE (lastBadOutput, lastBadInput) << description << ": the bad value must reach the output";
            EXPECT_LE (lastBadOutput - lastBadInput, bound) << description;
            EXPECT_TRUE (otherChannelFinite) << description;
            std::cout << description << ": finite again " << (lastBadOutput - lastBadInput + 1) << " samples after the last bad input" << std::endl;
        }
    }
}
