/*
 * Spreads a file's channels over lanes, one plug-in instance for each two channels, and passes
 * every call on to the lanes in use. prepareFor() comes first for each file: it sets the channel
 * count by which the other methods find their lanes. Lanes beyond that count stay loaded but idle.
 */
#include "JobHost.h"

#include "measure/AirResponse.h"

#include <algorithm>

JobHost::JobHost (const juce::File& bundleToLoad, MessageThreadCalls& messageThread)
    : bundle (bundleToLoad), calls (messageThread)
{
}

JobHost::~JobHost() = default;

bool JobHost::prepareFor (double sampleRate,
                          int numChannels,
                          const RenderOptions::AirState& air,
                          std::vector<float>& measured,
                          juce::String& error)
{
    // Until every lane is checked again, a failure below leaves them all to be prepared afresh.
    const auto afterFailure = needsPrepare;
    needsPrepare = true;
    // Set before the loop below, since getLaneChannels() reads it. Five channels make three lanes,
    // of 2, 2 and 1 channels.
    numChannelsInUse = numChannels;
    const auto numLanes = getNumLanes (numChannels);
    std::vector<int> toPrepare;

    // The order of the tests matters: the size check keeps a lane not yet loaded from being
    // dereferenced.
    for (int lane = 0; lane < numLanes; ++lane)
        if (afterFailure || lane >= (int) lanes.size() || ! lanes[(size_t) lane]->suits (sampleRate, getLaneChannels (lane))
            || ! lanes[(size_t) lane]->isCheckedFor (air))
            toPrepare.push_back (lane);

    if (! toPrepare.empty() && ! loadOrPrepare (toPrepare, sampleRate, air, error))
        return false;

    // One design serves every lane to be checked, as they share the values and the rate; with none
    // to check it is not computed.
    const auto expected = toPrepare.empty() ? std::vector<float>() : AirResponse::design (air, sampleRate);

    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto& host = *lanes[(size_t) lane];
        std::vector<float> laneMeasured;

        if (std::find (toPrepare.begin(), toPrepare.end(), lane) != toPrepare.end())
        {
            if (! host.checkResponse (expected, laneMeasured, error))
                return false;

            // Lets the next file with the same values, rate and channels take the cheaper branch
            // below.
            host.rememberCheckedResponse (air, laneMeasured);
        }
        else
        {
            // A fraction of the cost of preparing and checking again.
            if (! host.startAgain (error))
                return false;

            laneMeasured = host.getCheckedResponse();
        }

        // Every lane is made ready in its own right, but only the first one's response is
        // reported.
        if (lane == 0)
            measured = std::move (laneMeasured);
    }

    // Reached only when every lane in use is ready; each earlier return leaves the flag set.
    needsPrepare = false;
    return true;
}

bool JobHost::loadOrPrepare (const std::vector<int>& toPrepare, double sampleRate, const RenderOptions::AirState& air, juce::String& error)
{
    // The lambda writes ok and error by reference, so this relies on call() returning only after
    // it has run.
    auto ok = true;

    // The lanes missing are the last ones listed, so each new one goes at the end.
    calls.call ([&]
                {
                    for (auto lane : toPrepare)
                    {
                        const auto channels = getLaneChannels (lane);

                        if (lane < (int) lanes.size())
                            ok = lanes[(size_t) lane]->prepareAgain (sampleRate, channels, air, error);
                        else if (auto loaded = PluginHost::load (bundle, sampleRate, channels, air, error))
                            lanes.push_back (std::move (loaded));
                        else
                            ok = false;

                        // Going on after a failed load would put the next new lane at the wrong
                        // index. Lanes already loaded are kept for the next attempt.
                        if (! ok)
                            return;
                    } });

    return ok;
}

void JobHost::process (float* const* channels, int numSamples)
{
    // Lane 1 starts at the third channel pointer, lane 2 at the fifth.
    for (int lane = 0; lane < getNumLanes (numChannelsInUse); ++lane)
        lanes[(size_t) lane]->process (channels + 2 * lane, numSamples);
}

bool JobHost::setAirState (const RenderOptions::AirState& air, juce::String& error)
{
    // Stops at the first lane that fails, when the lanes before it already have the new values.
    for (int lane = 0; lane < getNumLanes (numChannelsInUse); ++lane)
        if (! lanes[(size_t) lane]->setAirState (air, error))
            return false;

    return true;
}

bool JobHost::startAgain (juce::String& error)
{
    for (int lane = 0; lane < getNumLanes (numChannelsInUse); ++lane)
        if (! lanes[(size_t) lane]->startAgain (error))
            return false;

    return true;
}

bool JobHost::checkResponseAfterChange (const RenderOptions::AirState& air, std::vector<float>& measured, juce::String& error)
{
    for (int lane = 0; lane < getNumLanes (numChannelsInUse); ++lane)
    {
        std::vector<float> laneMeasured;

        if (! lanes[(size_t) lane]->checkResponseAfterChange (air, laneMeasured, error))
            return false;

        // measured may thus be filled even if a later lane fails, so it counts only when the
        // result is true.
        if (lane == 0)
            measured = std::move (laneMeasured);
    }

    return true;
}
