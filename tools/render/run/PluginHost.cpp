#include "PluginHost.h"

#include "measure/AirResponse.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Per-sample agreement of a measured and a designed response: the convolution's
    float FFTs stay far inside this, another response or a crossfade does not.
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
                                              const RenderOptions::AirState& air,
                                              juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName() + " (build the Mistwright_VST3 target, or name a bundle with --plugin)";
        return nullptr;
    }

    std::unique_ptr<PluginHost> host (new PluginHost());
    host->sampleRate = sampleRate;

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

    if (! host->setChannels (numChannels, error))
        return nullptr;

    // The values go in before preparing, so that the plug-in designs for them while
    // it prepares; offline, it may take as long as it needs for every block.
    if (! host->setAirState (air, error))
        return nullptr;

    host->instance->setNonRealtime (true);
    host->instance->prepareToPlay (sampleRate, blockSize);
    return host;
}

bool PluginHost::setChannels (int channels, juce::String& error)
{
    jassert (channels == 1 || channels == 2);
    const auto channelSet = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! instance->setBusesLayout (layout))
    {
        error = getPluginName() + " does not accept " + (channels == 1 ? "mono" : "stereo") + " audio";
        return false;
    }

    numChannels = channels;
    return true;
}

bool PluginHost::prepareAgain (double newSampleRate, int newNumChannels, const RenderOptions::AirState& air, juce::String& error)
{
    // Without the release JUCE's host skips a prepare for the same rate and block
    // size; the layout and the values go in between, as they do for a new instance.
    instance->releaseResources();
    checkedAir.reset();

    if (newNumChannels != numChannels && ! setChannels (newNumChannels, error))
        return false;

    // Values set from a rendering thread reach the plug-in's controller only when
    // JUCE's host flushes them on the message thread, which asking for the state
    // does. Otherwise the controller would still hold older values, and take a new
    // value equal to one of those for no change and not pass it on.
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    if (! setAirState (air, error))
        return false;

    sampleRate = newSampleRate;
    instance->prepareToPlay (sampleRate, blockSize);
    samplesSincePrepare = 0;
    return true;
}

void PluginHost::rememberCheckedResponse (const RenderOptions::AirState& air, const std::vector<float>& measured)
{
    checkedAir = air.snappedToSteps();
    checkedResponse = measured;
}

bool PluginHost::isCheckedFor (const RenderOptions::AirState& air) const
{
    return checkedAir.has_value() && checkedAir->values == air.snappedToSteps().values;
}

bool PluginHost::startAgain (juce::String& error)
{
    // The engine works in blocks of blockSize from the prepare on and keeps the
    // spectra of the last responseLength / blockSize + 1 of them. After a file whose
    // length is not a multiple of blockSize, silence first completes the block it is
    // in, then clears those; the last block holds only the response's end, past its
    // length, and so must be silent.
    const auto alignment = (int) ((blockSize - samplesSincePrepare % blockSize) % blockSize);
    const auto length = alignment + (AirResponse::responseLength / blockSize + 1) * blockSize;
    silence.setSize (numChannels, length, false, false, true);
    silence.clear();
    process (silence.getArrayOfWritePointers(), length);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (silence.getReadPointer (channel, length - blockSize), blockSize);

        if (! juce::exactlyEqual (range.getStart(), 0.0f) || ! juce::exactlyEqual (range.getEnd(), 0.0f))
        {
            error = "the plug-in still rings after its response length of silence";
            return false;
        }
    }

    return true;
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
        // The VST3 host numbers the parameters by hashes of their IDs; the names are
        // what stays readable. Looked up once: the lookup asks the plug-in's controller.
        if (parameters[i] == nullptr)
            for (auto* candidate : instance->getParameters())
                if (candidate->getName (64) == infos[i].name)
                    parameters[i] = candidate;

        if (parameters[i] == nullptr)
        {
            error = getPluginName() + " has no parameter named \"" + infos[i].name + "\": is it the Mistwright plug-in?";
            return false;
        }

        parameters[i]->setValue (infos[i].toNormalised (air.values[i]));
    }

    if (! isCheckedFor (air))
        checkedAir.reset();

    return true;
}

bool PluginHost::checkResponseAfterChange (const RenderOptions::AirState& air,
                                           std::vector<float>& measured,
                                           juce::String& error)
{
    if (! setAirState (air, error))
        return false;

    // The engine crossfades to a new response over 50 ms, and one waiting behind a
    // crossfade still running starts only after it: two of those, then a whole
    // response length for the sound before to leave the history.
    const auto crossfade = (int) std::ceil (0.05 * sampleRate);
    const auto length = (2 * crossfade + AirResponse::responseLength + 2 * blockSize) / blockSize * blockSize;
    std::vector<std::vector<float>> zeros ((size_t) numChannels, std::vector<float> ((size_t) length));
    std::vector<float*> pointers;

    for (auto& channel : zeros)
        pointers.push_back (channel.data());

    process (pointers.data(), length);
    return checkResponse (AirResponse::design (air.snappedToSteps(), sampleRate), measured, error);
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

    samplesSincePrepare += numSamples;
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

bool PluginHost::checkResponse (const std::vector<float>& expected,
                                std::vector<float>& measured,
                                juce::String& error)
{
    const auto responses = measureImpulse();
    measured = responses.front();
    auto difference = 0.0f;

    for (const auto& response : responses)
        difference = std::max (difference, largestDifference (response, expected));

    if (difference > responseTolerance)
    {
        error = "the plug-in does not filter with the response designed for these values (largest difference "
                + juce::String (difference, 6) + ")";
        return false;
    }

    // Silence until the impulse has left the history, so that the render starts
    // from a convolution that has heard nothing.
    const auto measurementLength = (AirResponse::responseLength + blockSize - 1) / blockSize * blockSize;
    std::vector<std::vector<float>> zeros ((size_t) numChannels, std::vector<float> ((size_t) measurementLength + blockSize));
    std::vector<float*> pointers;

    for (auto& channel : zeros)
        pointers.push_back (channel.data());

    process (pointers.data(), measurementLength + blockSize);

    for (const auto& channel : zeros)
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
