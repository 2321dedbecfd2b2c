/*
 * Renders white noise through the command-line program and compares the written file with
 * references computed apart from it. One test measures the level lost at three frequencies and
 * holds it against ISO 9613-1, which tests the design itself. The other convolves the input with
 * the offline design and compares sample by sample, which tests that the program applies that
 * design from the first sample on. Both write 32-bit files and read input and output back, so
 * rounding to a coarse sample format does not blur the comparison.
 */
#include "IsoReference.h"
#include "RenderTestSupport.h"
#include "TransferMagnitude.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace RenderTestSupport;

TEST (RenderAccuracy, MeasuredLossOfARenderedFileIsTheStandards)
{
    struct Case
    {
        IsoReference::Air air;
        double distance;
        double sampleRate;
    };

    // Values on the parameters' steps, so that the plug-in uses exactly these.
    const Case cases[] = {
        { { 20.0, 50.0, 1.0 }, 100.0, 48000.0 },
        { { 5.0, 80.0, 0.9 }, 300.0, 44100.0 },
    };

    for (const auto& testCase : cases)
    {
        const auto& air = testCase.air;
        SCOPED_TRACE (juce::String (air.temperatureCelsius) + " C, " + juce::String (air.relativeHumidity) + " %, "
                      + juce::String (air.pressureAtmospheres) + " atm, " + juce::String (testCase.distance) + " m");

        ScratchFolder folder;
        const auto inputFile = folder / "noise.wav";
        const auto outputFile = folder / "far.wav";
        // Eight seconds at 48 kHz are 384000 samples, more than eleven lengths of the 32768-point
        // transform used below. It is also long enough for the progress line that is expected in
        // the error output.
        writeAudio (inputFile, whiteNoise (1, (int) (8.0 * testCase.sampleRate), 9), testCase.sampleRate, 32);

        const auto result = run ({ "--temperature", juce::String (air.temperatureCelsius), "--humidity", juce::String (air.relativeHumidity), "--pressure", juce::String (air.pressureAtmospheres), "--distance", juce::String (testCase.distance), inputFile.getFullPathName(), outputFile.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.err.contains ("rendering 100 %")) << "eight seconds show their progress: " << result.err;

        const auto input = readAudio (inputFile);
        const auto output = readAudio (outputFile);
        // The measurement gets two pointers and a single length, so a shorter output would be read
        // past its end.
        ASSERT_EQ (output.samples.getNumSamples(), input.samples.getNumSamples());

        constexpr int order = 15;
        const auto magnitude = measureTransferMagnitude (input.samples.getReadPointer (0), output.samples.getReadPointer (0), input.samples.getNumSamples(), order);
        // At 48 kHz a bin is 48000 / 32768 = 1.465 Hz wide. For 1000 Hz the nearest bin is 683,
        // which lies at 1000.49 Hz.
        const auto binWidth = testCase.sampleRate / (1 << order);

        for (auto frequency : { 1000.0, 4000.0, 10000.0 })
        {
            // The bin nearest the frequency, compared with the standard at that bin.
            const auto bin = (size_t) std::lround (frequency / binWidth);
            const auto binFrequency = (double) bin * binWidth;
            const auto measured = 20.0 * std::log10 (magnitude[bin]);
            // The reference is a loss per metre and the measurement a gain in decibels, hence the
            // minus sign.
            const auto expected = -IsoReference::decibelsPerMetre (air, binFrequency) * testCase.distance;

            std::cout << "  " << testCase.distance << " m at " << binFrequency << " Hz: measured " << measured
                      << " dB, ISO 9613-1 " << expected << " dB" << std::endl;
            EXPECT_NEAR (measured, expected, 0.1) << binFrequency << " Hz";
        }
    }
}

TEST (RenderAccuracy, EverySampleIsFilteredWithTheSettledResponse)
{
    // Had any block been rendered before the plug-in took up the response for
    // these values, the start of the file would differ from the offline design.
    constexpr double sampleRate = 44100.0;
    ScratchFolder folder;
    const auto inputFile = folder / "noise.wav";
    const auto outputFile = folder / "far.wav";
    writeAudio (inputFile, whiteNoise (2, (int) (2.0 * sampleRate), 10), sampleRate, 32);

    const auto result = run ({ "--temperature", "10", "--humidity", "30", "--pressure", "1.1", "--distance", "250", inputFile.getFullPathName(), outputFile.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto input = readAudio (inputFile);
    const auto output = readAudio (outputFile);
    // These two are asserted, not just expected, because the loops below index both channels and
    // the expected samples by the output's length.
    ASSERT_EQ (output.samples.getNumChannels(), 2);
    ASSERT_EQ (output.samples.getNumSamples(), input.samples.getNumSamples());

    // The order here is temperature, humidity, distance, pressure; the command line above gives
    // pressure before distance.
    const auto response = designedResponse (10.0f, 30.0f, 250.0f, 1.1f, sampleRate);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto expected = convolve (input.samples.getReadPointer (channel), input.samples.getNumSamples(), response);
        float largest = 0.0f;
        int worstSample = 0;

        for (int n = 0; n < output.samples.getNumSamples(); ++n)
        {
            // Samples are compared at the same index, so a delay in the output would show up as a
            // deviation just as a wrong filter would.
            const auto deviation = std::abs (output.samples.getSample (channel, n) - expected[(size_t) n]);

            if (deviation > largest)
            {
                largest = deviation;
                // The position is kept for the message: a worst sample near the start points to
                // blocks rendered before the response had settled.
                worstSample = n;
            }
        }

        std::cout << "  channel " << channel << ": largest deviation from the offline design " << largest << " at sample " << worstSample << std::endl;
        EXPECT_LT (largest, 1.0e-4f) << "channel " << channel << ", sample " << worstSample;
    }
}
