#include "AirAbsorption.h"
#include "MinimumPhaseDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int responseLength = 4096;
constexpr int signalLength = 3 * responseLength + 1500;

std::vector<float> farResponse()
{
    std::vector<float> gains;
    AirAbsorption::computeGainsPerMetre (20.0f, 50.0f, 1.0f, (float) sampleRate, responseLength, gains);

    juce::dsp::FFT fft (12);
    std::vector<std::complex<float>> frequencyBuffer ((size_t) responseLength), timeBuffer ((size_t) responseLength);
    std::vector<float> response ((size_t) responseLength);
    MinimumPhaseDesign::design (gains, 100.0f, MinimumPhaseDesign::makeTaper (responseLength), fft, frequencyBuffer, timeBuffer, response.data());
    return response;
}

/** Stereo noise, and its convolution with the response computed directly in double precision. */
struct Reference
{
    Reference()
        : input (2, signalLength),
          output (2, signalLength)
    {
        juce::Random random (7);

        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < signalLength; ++n)
                input.setSample (channel, n, 0.5f * (2.0f * random.nextFloat() - 1.0f));

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* x = input.getReadPointer (channel);

            for (int n = 0; n < signalLength; ++n)
            {
                double sum = 0.0;

                for (int k = 0; k < responseLength && k <= n; ++k)
                    sum += (double) response[(size_t) k] * x[n - k];

                output.setSample (channel, n, (float) sum);
            }
        }
    }

    const std::vector<float> response = farResponse();
    juce::AudioBuffer<float> input, output;
};

const Reference& reference()
{
    static const Reference instance;
    return instance;
}
} // namespace

// The engine transforms whole partitions, which need not match the host's blocks: a
// host may send blocks of any length up to what it prepared for, and the engine
// partitions large preparations more finely than the largest block.
TEST (ConvolutionEngine, EveryHostBlockPatternGivesTheDirectConvolution)
{
    struct Case
    {
        int preparedBlockSize;
        std::vector<int> blockSizes; // repeated until the signal ends
    };

    const Case cases[] = {
        { 32, { 32 } },
        { 100, { 100, 37 } },
        { 480, { 480 } },
        { 512, { 512, 1, 511 } },
        { 1024, { 1024 } },
        { 2048, { 32 } },
        { 2048, { 64 } },
        { 2048, { 2048 } },
        { 2048, { 1, 2047, 700, 1348, 513, 511, 256 } },
        { 8192, { 8192, 100 } },
    };

    const auto& ref = reference();

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE ("prepared for " + std::to_string (testCase.preparedBlockSize));

        // As the plug-in sets the engine up: zero latency, one response for both channels.
        juce::dsp::Convolution convolution;
        juce::AudioBuffer<float> response (1, responseLength);
        response.copyFrom (0, 0, ref.response.data(), responseLength);
        convolution.loadImpulseResponse (std::move (response), sampleRate, juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        convolution.prepare ({ sampleRate, (juce::uint32) testCase.preparedBlockSize, 2 });

        juce::AudioBuffer<float> output (ref.input);
        size_t call = 0;

        for (int position = 0; position < signalLength; ++call)
        {
            const auto length = std::min (testCase.blockSizes[call % testCase.blockSizes.size()], signalLength - position);
            juce::dsp::AudioBlock<float> block (output);
            auto part = block.getSubBlock ((size_t) position, (size_t) length);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (part));
            position += length;
        }

        float largestError = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < signalLength; ++n)
                largestError = std::max (largestError, std::abs (output.getSample (channel, n) - ref.output.getSample (channel, n)));

        // Float rounding reaches about 1e-7 here; a misplaced partition or a lost
        // overlap would show at the signal's own level, about 0.1.
        EXPECT_LT (largestError, 2.0e-6f);
    }
}

// The plug-in runs the engine at zero latency; JUCE's other two set-ups, a fixed
// latency and a short zero-latency head with a tail one head behind, use the
// engine's block-delayed path, which must give the same convolution, later by the
// latency the engine reports.
TEST (ConvolutionEngine, LatencyAndHeadWithTailSetUpsGiveTheDirectConvolution)
{
    const auto& ref = reference();
    constexpr int blockSize = 256;

    struct Case
    {
        const char* description;
        std::function<std::unique_ptr<juce::dsp::Convolution>()> make;
    };

    const Case cases[] = {
        { "latency of 512", []
          { return std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { 512 }); } },
        { "head of 1024", []
          { return std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { 1024 }); } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        auto convolution = testCase.make();
        juce::AudioBuffer<float> response (1, responseLength);
        response.copyFrom (0, 0, ref.response.data(), responseLength);
        convolution->loadImpulseResponse (std::move (response), sampleRate, juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        convolution->prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

        juce::AudioBuffer<float> output (ref.input);

        for (int position = 0; position < signalLength; position += blockSize)
        {
            juce::dsp::AudioBlock<float> block (output);
            auto part = block.getSubBlock ((size_t) position, (size_t) std::min (blockSize, signalLength - position));
            convolution->process (juce::dsp::ProcessContextReplacing<float> (part));
        }

        const auto latency = convolution->getLatency();
        float largestError = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < signalLength; ++n)
            {
                const auto expected = n >= latency ? ref.output.getSample (channel, n - latency) : 0.0f;
                largestError = std::max (largestError, std::abs (output.getSample (channel, n) - expected));
            }

        EXPECT_LT (largestError, 2.0e-6f);
    }
}
