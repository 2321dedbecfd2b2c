#pragma once

#include "run/MessageThreadCalls.h"
#include "run/PluginHost.h"

#include <memory>
#include <vector>

/** The plug-in instances of one job thread, kept from one file to the next. The
    plug-in takes mono and stereo; a file of more channels is rendered by one
    stereo instance for each pair of its channels and a mono one for an odd last
    channel. Air filters every channel alike and the plug-in filters the two of a
    pair independently, so each channel comes out as the mono render of it alone.

    The instances are loaded as files need them; for a file of another rate,
    channel count or set of values they are prepared again, never loaded anew.
    Loading, preparing and releasing go to the message thread, as JUCE's VST3 host
    requires; checking the response, and all the rendering, stay on the job thread.
    Destroy it on the message thread.
*/
class JobHost
{
public:
    JobHost (const juce::File& bundleToLoad, MessageThreadCalls& messageThread);
    ~JobHost();

    /** Makes the instances for a file of this many channels ready to render it from
        its first sample, as newly loaded and checked ones would: an instance checked
        for these values only lets the last file die away; any other is prepared for
        them and checked. measured receives the response the first was found to
        filter with; false, with the reason in error, if any cannot be made ready.
    */
    bool prepareFor (double sampleRate,
                     int numChannels,
                     const RenderOptions::AirState& air,
                     std::vector<float>& measured,
                     juce::String& error);

    /** After a render that failed part way: the next file prepares afresh. */
    void forgetCheck() { needsPrepare = true; }

    juce::String getPluginName() const { return lanes.empty() ? juce::String() : lanes.front()->getPluginName(); }

    //==============================================================================
    // The file prepareFor() made the instances ready for, channel by channel as
    // PluginHost has them for one instance.

    /** Processes numSamples of each of the file's channels in place. */
    void process (float* const* channels, int numSamples);

    bool setAirState (const RenderOptions::AirState& air, juce::String& error);
    bool startAgain (juce::String& error);
    bool checkResponseAfterChange (const RenderOptions::AirState& air, std::vector<float>& measured, juce::String& error);

private:
    static int getNumLanes (int numChannels) { return (numChannels + 1) / 2; }
    int getLaneChannels (int lane) const { return std::min (2, numChannelsInUse - 2 * lane); }

    /** Loads the lanes that are missing and prepares those in the list, in one call to the message thread. */
    bool loadOrPrepare (const std::vector<int>& toPrepare, double sampleRate, const RenderOptions::AirState& air, juce::String& error);

    const juce::File bundle;
    MessageThreadCalls& calls;
    std::vector<std::unique_ptr<PluginHost>> lanes; // may hold more than the file in use needs
    int numChannelsInUse = 0;
    bool needsPrepare = false;

    JUCE_DECLARE_NON_COPYABLE (JobHost)
};
