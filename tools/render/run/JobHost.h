#pragma once

#include "run/MessageThreadCalls.h"
#include "run/PluginHost.h"

/** The plug-in instance of one job thread, kept from one file to the next. It is
    loaded once; for a file of another rate, channel count or set of values it is
    prepared again, never loaded anew. Loading, preparing and releasing go to the
    message thread, as JUCE's VST3 host requires; checking the response, and all
    the rendering, stay on the job thread. Destroy it on the message thread.
*/
class JobHost
{
public:
    JobHost (const juce::File& bundleToLoad, MessageThreadCalls& messageThread);
    ~JobHost();

    /** Makes the instance ready to render a file from its first sample, as a newly
        loaded and checked one would: an instance checked for these values only lets
        the last file die away; any other is prepared for them and checked. measured
        receives the response the instance was found to filter with.
    */
    PluginHost* prepareFor (double sampleRate,
                            int numChannels,
                            const RenderOptions::AirState& air,
                            std::vector<float>& measured,
                            juce::String& error);

    /** After a render that failed part way: the next file prepares afresh. */
    void forgetCheck() { needsPrepare = true; }

    juce::String getPluginName() const { return host != nullptr ? host->getPluginName() : juce::String(); }

private:
    bool loadOrPrepare (double sampleRate, int numChannels, const RenderOptions::AirState& air, juce::String& error);

    const juce::File bundle;
    MessageThreadCalls& calls;
    std::unique_ptr<PluginHost> host;
    bool needsPrepare = false;

    JUCE_DECLARE_NON_COPYABLE (JobHost)
};
