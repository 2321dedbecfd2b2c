#pragma once

#include "commandline/RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

/** One instance of the built plug-in, loaded through JUCE's VST3 host and driven
    offline in fixed blocks. JUCE's VST3 host loads and prepares on the message
    thread (load() and the destructor belong there); the processing calls and the
    parameter changes may then come from any one thread at a time, as a host's
    audio thread makes them.
*/
class PluginHost
{
public:
    static constexpr int blockSize = 512;

    /** Loads the plug-in of a .vst3 bundle, sets the four values and prepares it
        for mono or stereo at the given rate, in non-realtime mode as a host's
        export does: the plug-in filters every block with the response for the
        values in force, however fast it is called. Returns nullptr, with the
        reason in error, if it cannot.
    */
    static std::unique_ptr<PluginHost> load (const juce::File& bundle,
                                             double sampleRate,
                                             int numChannels,
                                             const RenderOptions::AirState& air,
                                             juce::String& error);

    ~PluginHost();

    /** Message thread: makes a loaded instance ready for another file, as a host
        does when it stops and starts the transport: sets the channel count and the
        values and prepares it afresh at the file's rate, so that it designs for
        them and its convolution starts with an empty history and a new engine, as
        a newly loaded one does.
    */
    bool prepareAgain (double newSampleRate, int newNumChannels, const RenderOptions::AirState& air, juce::String& error);

    /** Whether it is prepared for this rate and channel count. */
    bool suits (double rate, int channels) const { return juce::exactlyEqual (sampleRate, rate) && numChannels == channels; }

    double getSampleRate() const { return sampleRate; }
    int getNumChannels() const { return numChannels; }
    juce::String getPluginName() const;

    /** Checks that the plug-in filters with the expected response: feeds an
        impulse, compares what comes out, then silence until the convolution has
        forgotten it. measured receives the measured response.
    */
    bool checkResponse (const std::vector<float>& expected,
                        std::vector<float>& measured,
                        juce::String& error);

    /** Remembers that the plug-in was found to filter with this response for these
        values, so that the next file with the same values can skip preparing and
        checking again (see startAgain()). Setting other values forgets it: once the
        response has changed, the engine's blocks no longer start where they do
        after a prepare, and only a prepare brings them back.
    */
    void rememberCheckedResponse (const RenderOptions::AirState& air, const std::vector<float>& measured);

    /** Whether the last check was made for these values (snapped to the steps) and
        nothing has been set since.
    */
    bool isCheckedFor (const RenderOptions::AirState& air) const;

    const std::vector<float>& getCheckedResponse() const { return checkedResponse; }

    /** Makes an instance checked for the next file's values ready for it without
        preparing again: silence until the last file has left the convolution and
        the engine's blocks line up where they do after a prepare, so the next file
        comes out bit for bit as from a newly prepared instance.
    */
    bool startAgain (juce::String& error);

    /** Processes any number of samples in place, in blocks of at most blockSize. */
    void process (float* const* channels, int numSamples);

    /** Sets the four values, as a host's automation does before a block. */
    bool setAirState (const RenderOptions::AirState& air, juce::String& error);

    /** Sets the values, lets the change and the sound before it die away in
        silence, then measures and checks the response as checkResponse() does.
    */
    bool checkResponseAfterChange (const RenderOptions::AirState& air,
                                   std::vector<float>& measured,
                                   juce::String& error);

private:
    PluginHost() = default;

    /** Mono or stereo in and out; false, with the reason, if the plug-in refuses it. */
    bool setChannels (int channels, juce::String& error);

    /** Feeds a unit impulse and returns the first response length samples of every channel. */
    std::vector<std::vector<float>> measureImpulse();

    // The format manager owns the format that loaded the module, so it goes last.
    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::array<juce::AudioProcessorParameter*, RenderOptions::numParameters> parameters {};
    juce::MidiBuffer midi;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 samplesSincePrepare = 0;
    std::optional<RenderOptions::AirState> checkedAir;
    std::vector<float> checkedResponse;
    juce::AudioBuffer<float> silence; // kept for startAgain(), which runs once per file

    JUCE_DECLARE_NON_COPYABLE (PluginHost)
};
