#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The signal rendered when no input is given: a few seconds in which the effect
    is easy to hear and to see in the output.
*/
namespace DefaultSignal
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int bitsPerSample = 24;

/** 4.5 s of stereo: a 1.5 s burst of band-limited noise (different in each
    channel), a pause, then eight clicks a quarter of a second apart. Each click is
    a single sample, so in the processed file it is the plug-in's impulse response.
*/
juce::AudioBuffer<float> generate();
} // namespace DefaultSignal
