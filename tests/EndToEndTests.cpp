#include "AirAbsorption.h"
#include "AirfadeAudioProcessor.h"
#include "IsoReference.h"
#include "MinimumPhaseDesign.h"
#include "TestHelpers.h"
#include "TransferMagnitude.h"

#include <gtest/gtest.h>

#include <complex>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480; // 10 ms
constexpr int responseLength = 4096;

void setParameter (AirfadeAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** The response the plug-in should settle on, designed offline. */
std::vector<float> designedResponse (float distance, IsoReference::Air air = { 20, 50, 1 }, double rate = sampleRate)
{
    std::vector<float> gains;
    AirAbsorption::computeGainsPerMetre ((float) air.temperatureCelsius, (float) air.relativeHumidity, (float) air.pressureAtmospheres, (float) rate, responseLength, gains);

    juce::dsp::FFT fft (12);
    std::vector<std::complex<float>> frequencyBuffer ((size_t) responseLength), timeBuffer ((size_t) responseLength);
    std::vector<float> response ((size_t) responseLength);
    MinimumPhaseDesign::design (gains, distance, MinimumPhaseDesign::makeTaper (responseLength), fft, frequencyBuffer, timeBuffer, response.data());
    return response;
}

/** Sample n of the input filtered with the response. */
float convolveAt (const std::vector<float>& input, const std::vector<float>& response, size_t n)
{
    double sum = 0.0;

    for (size_t k = 0; k < response.size() && k <= n; ++k)
        sum += (double) response[k] * input[n - k];

    return (float) sum;
}

std::vector<float> convolve (const std::vector<float>& input, const std::vector<float>& response, size_t length)
{
    std::vector<float> output (length);

    for (size_t n = 0; n < length; ++n)
        output[n] = convolveAt (input, response, n);

    return output;
}

/** Drives a stereo processor at 48 kHz in blocks of 10 ms, left channel only. */
struct Rig
{
    explicit Rig (float distance)
    {
        setParameter (processor, "distance", distance);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    /** Processes the signal block by block; if paced, no faster than real time. Stops
        early, after a block, once done says so (given the output so far and its
        length); returns the output up to there.
    */
    std::vector<float> process (const std::vector<float>& input,
                                bool paced = false,
                                const std::function<void (int)>& beforeBlock = {},
                                const std::function<bool (const std::vector<float>&, size_t)>& done = {})
    {
        jassert (input.size() % blockSize == 0);
        std::vector<float> output (input.size());
        juce::AudioBuffer<float> buffer (2, blockSize);
        const auto start = std::chrono::steady_clock::now();

        for (size_t offset = 0, block = 0; offset < input.size(); offset += blockSize, ++block)
        {
            if (done && offset > 0 && done (output, offset))
            {
                output.resize (offset);
                break;
            }

            if (beforeBlock)
                beforeBlock ((int) block);

            if (paced)
                std::this_thread::sleep_until (start + std::chrono::milliseconds (10 * block));

            buffer.copyFrom (0, 0, input.data() + offset, blockSize);
            buffer.copyFrom (1, 0, input.data() + offset, blockSize);
            processor.processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize, output.begin() + (long) offset);
        }

        return output;
    }

    /** Measures the current response with an impulse, then lets it ring out. */
    std::vector<float> measureResponse()
    {
        std::vector<float> impulse ((size_t) (2 * responseLength + 2 * blockSize));
        impulse.resize (impulse.size() - impulse.size() % blockSize);
        impulse[0] = 1.0f;
        auto output = process (impulse);
        output.resize ((size_t) responseLength);
        return output;
    }

    /** Waits, with a deadline, until the plug-in filters with the expected response. */
    bool settlesOn (const std::vector<float>& expected)
    {
        return TestHelpers::waitUntil ([&]
                                       {
                                           const auto measured = measureResponse();

                                           for (size_t n = 0; n < expected.size(); ++n)
                                               if (std::abs (measured[n] - expected[n]) > 1.0e-5f)
                                                   return false;

                                           return true;
                                       });
    }

    AirfadeAudioProcessor processor;
    juce::MidiBuffer midi;
};

std::vector<float> whiteNoise (size_t length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> noise (length);

    for (auto& sample : noise)
        sample = 0.5f * (2.0f * random.nextFloat() - 1.0f);

    return noise;
}
} // namespace

TEST (EndToEnd, WhiteNoiseShowsTheStandardsLossOfTheChosenDistance)
{
    for (auto distance : { 30.0f, 200.0f })
    {
        Rig rig (distance);
        ASSERT_TRUE (rig.settlesOn (designedResponse (distance))) << distance << " m";

        const auto input = whiteNoise (48000 * 4, 11);
        const auto output = rig.process (input);

        // Skip the first second: the response fills its 4096-sample history.
        const std::vector<float> x (input.begin() + 48000, input.end()), y (output.begin() + 48000, output.end());
        constexpr int order = 15;
        const auto magnitude = measureTransferMagnitude (x.data(), y.data(), (int) x.size(), order);

        double worstDecibels = 0.0, worstAt = 0.0;
        const IsoReference::Air air { 20, 50, 1 };

        for (size_t k = 1; k < magnitude.size(); ++k)
        {
            const auto f = (double) k * sampleRate / (1 << order);
            const auto expectedDecibels = -IsoReference::decibelsPerMetre (air, f) * distance;

            // Below 60 dB of loss the noise floor of the estimate stays far away.
            if (f < 20.0 || expectedDecibels < -60.0)
                continue;

            const auto error = std::abs (20.0 * std::log10 (magnitude[k]) - expectedDecibels);

            if (error > worstDecibels)
            {
                worstDecibels = error;
                worstAt = f;
            }
        }

        std::cout << distance << " m: largest deviation from ISO 9613-1 " << worstDecibels << " dB at " << worstAt << " Hz" << std::endl;
        EXPECT_LT (worstDecibels, 0.05) << distance << " m, at " << worstAt << " Hz";
    }
}

TEST (EndToEnd, ADistanceChangeCrossfadesToTheNewResponseWithoutAClick)
{
    const auto near = designedResponse (10.0f);
    const auto far = designedResponse (300.0f);

    Rig rig (10.0f);
    ASSERT_TRUE (rig.settlesOn (near));

    // In real time; the distance moves after 200 ms. The change reaches the sound
    // after the worker's poll, a design and the engine's background load, however
    // long a busy machine makes them: the audio goes on until the new response has
    // been heard alone for 100 ms, or at most 20 s (a bound for a lost update).
    constexpr int changeBlock = 20;
    constexpr float tolerance = 1.0e-4f;
    const auto input = whiteNoise (48000 * 20, 5);
    size_t heardAlone = 0;
    const auto changeAt = [&] (int block)
    {
        if (block == changeBlock)
            setParameter (rig.processor, "distance", 300.0f);
    };
    const auto heardAloneLongEnough = [&] (const std::vector<float>& outputSoFar, size_t length)
    {
        for (auto n = length - (size_t) blockSize; n < length; ++n)
            heardAlone = std::abs (outputSoFar[n] - convolveAt (input, far, n)) > tolerance ? 0 : heardAlone + 1;

        return heardAlone >= (size_t) sampleRate / 10;
    };
    const auto output = rig.process (input, true, changeAt, heardAloneLongEnough);

    const auto before = convolve (input, near, output.size());
    const auto after = convolve (input, far, output.size());

    size_t firstChanged = output.size(), lastOld = 0;

    for (size_t n = 0; n < output.size(); ++n)
    {
        // Every sample is a mix of the old and the new filter's output: the
        // changeover adds nothing of its own.
        ASSERT_GE (output[n], std::min (before[n], after[n]) - tolerance) << "sample " << n;
        ASSERT_LE (output[n], std::max (before[n], after[n]) + tolerance) << "sample " << n;

        if (std::abs (output[n] - before[n]) > tolerance && firstChanged == output.size())
            firstChanged = n;

        if (std::abs (output[n] - after[n]) > tolerance)
            lastOld = n;
    }

    const auto changeSample = (size_t) (changeBlock * blockSize);
    ASSERT_LT (firstChanged, output.size()) << "the new distance never reached the output";
    EXPECT_GE (firstChanged, changeSample);

    const auto delayMs = (double) (firstChanged - changeSample) * 1000.0 / sampleRate;
    const auto crossfadeMs = (double) (lastOld + 1 - firstChanged) * 1000.0 / sampleRate;
    std::cout << "change reached the output after " << delayMs << " ms; crossfade took " << crossfadeMs << " ms" << std::endl;

    ASSERT_LT (output.size(), input.size()) << "the new response was not heard alone in 20 s";
    // The engine's crossfade is 50 ms; the measured edges may shift by a block.
    EXPECT_LE (crossfadeMs, 50.0 + 10.0);
}

TEST (EndToEnd, FromTheFirstBlockAfterPrepareTheResponseIsTheDesignForTheValuesInForce)
{
    // A project saved at 1000 m is reopened: state restored, then the host prepares,
    // perhaps several times and at other rates (some hosts prepare once on load
    // and again before playback). The very first block after each prepare must go
    // through the response for 1000 m at that rate, not the default distance and
    // not a response designed for the previous rate.
    juce::MemoryBlock saved;
    {
        AirfadeAudioProcessor original;
        setParameter (original, "distance", 1000.0f);
        setParameter (original, "humidity", 30.0f);
        original.getStateInformation (saved);
    }

    AirfadeAudioProcessor processor;
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MidiBuffer midi;

    for (auto rate : { 48000.0, 44100.0, 96000.0, 96000.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto expected = designedResponse (1000.0f, { 20, 30, 1 }, rate);

        processor.prepareToPlay (rate, responseLength);
        juce::AudioBuffer<float> buffer (2, responseLength);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        processor.processBlock (buffer, midi);

        for (int n = 0; n < responseLength; ++n)
            ASSERT_NEAR (buffer.getSample (0, n), expected[(size_t) n], 1.0e-5f) << "sample " << n;

        // The host plays a while at this rate before it prepares again.
        for (int block = 0; block < 10; ++block)
            processor.processBlock (buffer, midi);
    }
}
