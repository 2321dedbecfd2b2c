#include "JobHost.h"

#include "measure/AirResponse.h"

JobHost::JobHost (const juce::File& bundleToLoad, MessageThreadCalls& messageThread)
    : bundle (bundleToLoad), calls (messageThread)
{
}

JobHost::~JobHost() = default;

PluginHost* JobHost::prepareFor (double sampleRate,
                                 int numChannels,
                                 const RenderOptions::AirState& air,
                                 std::vector<float>& measured,
                                 juce::String& error)
{
    // Until it is checked again, a failure below leaves it to be prepared afresh.
    const auto checked = host != nullptr && ! needsPrepare && host->suits (sampleRate, numChannels) && host->isCheckedFor (air);
    needsPrepare = true;

    if (checked)
    {
        // A fraction of the cost of preparing and checking again.
        if (! host->startAgain (error))
            return nullptr;

        measured = host->getCheckedResponse();
    }
    else
    {
        if (! loadOrPrepare (sampleRate, numChannels, air, error))
            return nullptr;

        if (! host->checkResponse (AirResponse::design (air, sampleRate), measured, error))
            return nullptr;

        host->rememberCheckedResponse (air, measured);
    }

    needsPrepare = false;
    return host.get();
}

bool JobHost::loadOrPrepare (double sampleRate, int numChannels, const RenderOptions::AirState& air, juce::String& error)
{
    auto ok = false;

    calls.call ([&]
                {
                    if (host == nullptr)
                        ok = (host = PluginHost::load (bundle, sampleRate, numChannels, air, error)) != nullptr;
                    else
                        ok = host->prepareAgain (sampleRate, numChannels, air, error); });

    return ok;
}
