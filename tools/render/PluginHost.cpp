#include "PluginHost.h"

#include "AirResponse.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
/** Per-sample agreement of a measured and a designed response: the convolution's
    float FFTs stay far inside this, a response still crossfading does not.
*/
constexpr float responseTolerance = 1.0e-5f;

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;

    for (size_t n = 0; n < std::min (a.size(), b.size()); ++n)
        largest = std::max (largest, std::abs (a[n] - b[n]));

    return largest;
}
} // namespace

std::unique_ptr<PluginHost> PluginHost::load (const juce::File& bundle,
                                              double sampleRate,
                                              int numChannels,
                                              juce::String& error)
{
    jassert (numChannels == 1 || numChannels == 2);

    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName() + " (build the Mistwright_VST3 target, or name a bundle with --plugin)";
        return nullptr;
    }

    std::unique_ptr<PluginHost> host (new PluginHost());
    host->sampleRate = sampleRate;
    host->numChannels = numChannels;

    auto* format = new juce::VST3PluginFormat();
    host->formatManager.addFormat (format);

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = bundle.getFullPathName() + " holds no VST3 plug-in that could be loaded";
        return nullptr;
    }

    juce::String loadError;
    host->instance = host->formatManager.createPluginInstance (*types[0], sampleRate, blockSize, loadError);

    if (host->instance == nullptr)
    {
        error = "cannot load " + bundle.getFullPathName() + ": " + loadError;
        return nullptr;
    }

    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! host->instance->setBusesLayout (layout))
    {
        error = host->getPluginName() + " does not accept " + (numChannels == 1 ? "mono" : "stereo") + " audio";
        return nullptr;
    }

    // Offline: the plug-in may take as long as it needs for every block.
    host->instance->setNonRealtime (true);
    host->instance->prepareToPlay (sampleRate, blockSize);
    return host;
}

PluginHost::~PluginHost()
{
    if (instance != nullptr)
        instance->releaseResources();
}

juce::String PluginHost::getPluginName() const
{
    return instance != nullptr ? instance->getName() : juce::String();
}

bool PluginHost::setAirState (const RenderOptions::AirState& air, juce::String& error)
{
    const auto& infos = RenderOptions::getParameterInfos();

    for (size_t i = 0; i < infos.size(); ++i)
    {
        // The VST3 host numbers the parameters by hashes of their IDs; the names are what stays readable.
        juce::AudioProcessorParameter* parameter = nullptr;

        for (auto* candidate : instance->getParameters())
            if (candidate->getName (64) == infos[i].name)
                parameter = candidate;

        if (parameter == nullptr)
        {
            error = getPluginName() + " has no parameter named \"" + infos[i].name + "\": is it the Mistwright plug-in?";
            return false;
        }

        parameter->setValue (infos[i].toNormalised (air.values[i]));
    }

    return true;
}

void PluginHost::process (float* const* channels, int numSamples)
{
    for (int offset = 0; offset < numSamples; offset += blockSize)
    {
        const auto count = std::min (blockSize, numSamples - offset);
        juce::AudioBuffer<float> block (channels, numChannels, offset, count);
        instance->processBlock (block, midi);
        midi.clear();
    }
}

std::vector<std::vector<float>> PluginHost::measureImpulse()
{
    // A whole response length after the impulse, so that it has left the
    // convolution's history before the next measurement starts.
    const auto length = (AirResponse::responseLength + blockSize - 1) / blockSize * blockSize;
    std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> ((size_t) length));
    std::vector<float*> pointers;

    for (auto& channel : channels)
    {
        channel[0] = 1.0f;
        pointers.push_back (channel.data());
    }

    process (pointers.data(), length);

    for (auto& channel : channels)
        channel.resize ((size_t) AirResponse::responseLength);

    return channels;
}

bool PluginHost::settle (const std::vector<float>& expected,
                         std::chrono::milliseconds deadline,
                         std::vector<float>& measured,
                         juce::String& error)
{
    const auto end = std::chrono::steady_clock::now() + deadline;

    // The engine crossfades to a new response over 50 ms of audio: matches that
    // span longer than that cannot be the tail end of a crossfade.
    const auto measurementLength = (AirResponse::responseLength + blockSize - 1) / blockSize * blockSize;
    const auto samplesNeeded = std::max (2 * measurementLength, (int) std::ceil (0.1 * sampleRate));
    auto samplesMatched = 0;
    auto difference = 0.0f;

    while (samplesMatched < samplesNeeded)
    {
        const auto responses = measureImpulse();
        measured = responses.front();
        difference = 0.0f;

        for (const auto& response : responses)
            difference = std::max (difference, largestDifference (response, expected));

        if (difference <= responseTolerance)
        {
            samplesMatched += measurementLength;
            continue;
        }

        samplesMatched = 0;

        if (std::chrono::steady_clock::now() > end)
        {
            error = "the plug-in did not take up the designed response within "
                    + juce::String (deadline.count() / 1000.0, 1) + " s (largest difference "
                    + juce::String (difference, 6) + ")";
            return false;
        }

        // The design runs on the plug-in's worker thread: leave it the processor.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    // Silence until the last impulse has left the history, so that the render
    // starts from a convolution that has heard nothing.
    std::vector<std::vector<float>> silence ((size_t) numChannels, std::vector<float> ((size_t) measurementLength + blockSize));
    std::vector<float*> pointers;

    for (auto& channel : silence)
        pointers.push_back (channel.data());

    process (pointers.data(), measurementLength + blockSize);

    for (const auto& channel : silence)
    {
        for (auto n = (size_t) measurementLength; n < channel.size(); ++n)
        {
            if (! juce::exactlyEqual (channel[n], 0.0f))
            {
                error = "the plug-in still rings after its response length of silence";
                return false;
            }
        }
    }

    return true;
}
