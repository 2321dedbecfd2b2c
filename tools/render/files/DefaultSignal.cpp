/*
 * Builds a test signal in memory: generate() clears a buffer, then two helpers write a noise burst
 * and a click train into it. Clearing has to come first, as the helpers write only their own
 * stretches and a new buffer's samples are not initialised. Both replace samples rather than mix
 * them in, and toSamples() turns their times into sample positions.
 */
#include "DefaultSignal.h"

#include <cmath>

namespace DefaultSignal
{
namespace
{
    int toSamples (double seconds) { return (int) std::lround (seconds * sampleRate); }

    void addNoiseBurst (juce::AudioBuffer<float>& buffer, double startSeconds, double lengthSeconds)
    {
        const auto start = toSamples (startSeconds);
        const auto length = toSamples (lengthSeconds);
        const auto fadeLength = toSamples (0.01); // raised-cosine edges: no clicks of its own

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            // Fixed seeds: every run writes the same file.
            juce::Random random (1234 + channel);

            // From 60 Hz to 18 kHz: the top of the band is where the air takes most.
            juce::IIRFilter highPass, lowPass;
            highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 60.0));
            lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, 18000.0));

            // The writes through this pointer have no bounds check, so start + length must fit in
            // the buffer: here 4800 + 72000 of 216000 samples.
            auto* samples = buffer.getWritePointer (channel, start);

            for (int n = 0; n < length; ++n)
                samples[n] = 0.35f * (2.0f * random.nextFloat() - 1.0f);

            highPass.processSamples (samples, length);
            lowPass.processSamples (samples, length);

            for (int n = 0; n < fadeLength; ++n)
            {
                // Rises from 0 at n = 0 through 0.5 at n = 240 of 480; applied from both ends, it
                // makes the burst's first and last samples zero.
                const auto gain = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) n / (float) fadeLength);
                samples[n] *= gain;
                samples[length - 1 - n] *= gain;
            }
        }
    }

    void addClickTrain (juce::AudioBuffer<float>& buffer, double startSeconds, int numClicks, double intervalSeconds)
    {
        for (int click = 0; click < numClicks; ++click)
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample (channel, toSamples (startSeconds + click * intervalSeconds), 0.8f);
    }
} // namespace

juce::AudioBuffer<float> generate()
{
    juce::AudioBuffer<float> buffer (numChannels, toSamples (4.5));
    buffer.clear();
    addNoiseBurst (buffer, 0.1, 1.5);
    // The last click falls at 2.0 + 7 * 0.25 = 3.75 s, which leaves 0.75 s of silence after it.
    addClickTrain (buffer, 2.0, 8, 0.25);
    return buffer;
}
} // namespace DefaultSignal
