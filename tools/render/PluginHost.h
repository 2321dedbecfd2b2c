#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <memory>
#include <vector>

/** One instance of the built plug-in, loaded through JUCE's VST3 host and driven
    offline in fixed blocks on the calling (message) thread.
*/
class PluginHost
{
public:
    static constexpr int blockSize = 512;

    /** Loads the plug-in of a .vst3 bundle and prepares it for mono or stereo at
        the given rate. Returns nullptr, with the reason in error, if it cannot.
    */
    static std::unique_ptr<PluginHost> load (const juce::File& bundle,
                                             double sampleRate,
                                             int numChannels,
                                             juce::String& error);

    ~PluginHost();

    juce::String getPluginName() const;

    /** Hands the four values to the plug-in's parameters; they reach it with the next block. */
    bool setAirState (const RenderOptions::AirState& air, juce::String& error);

    /** Pre-roll: feeds impulses until the plug-in filters with the expected
        response (its worker designs in the background), then silence until no
        trace of the impulses is left. Returns false if that does not happen before
        the deadline. measured receives the last measured response.
    */
    bool settle (const std::vector<float>& expected,
                 std::chrono::milliseconds deadline,
                 std::vector<float>& measured,
                 juce::String& error);

    /** Processes any number of samples in place, in blocks of at most blockSize. */
    void process (float* const* channels, int numSamples);

private:
    PluginHost() = default;

    /** Feeds a unit impulse and returns the first response length samples of every channel. */
    std::vector<std::vector<float>> measureImpulse();

    // The format manager owns the format that loaded the module, so it goes last.
    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MidiBuffer midi;
    double sampleRate = 0.0;
    int numChannels = 0;

    JUCE_DECLARE_NON_COPYABLE (PluginHost)
};
