#include "AirfadeAudioProcessor.h"

#include "AirfadeAudioProcessorEditor.h"
#include "StateBlockCheck.h"

AirfadeAudioProcessor::AirfadeAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "parameters", createParameterLayout())
{
    temperatureParameter = apvts.getRawParameterValue ("temperature");
    humidityParameter = apvts.getRawParameterValue ("humidity");
    distanceParameter = apvts.getRawParameterValue ("distance");
    pressureParameter = apvts.getRawParameterValue ("pressure");
}

AirfadeAudioProcessor::~AirfadeAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout AirfadeAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto add = [&layout] (const char* id, const char* name, float minimum, float maximum, float step, float defaultValue, const char* label)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id },
                                                                 name,
                                                                 juce::NormalisableRange<float> (minimum, maximum, step, 1.0f),
                                                                 defaultValue,
                                                                 juce::AudioParameterFloatAttributes().withLabel (label)));
    };

    // The IDs are hashed into the host's parameter numbers: never rename them.
    add ("temperature", "Temperature", -50.0f, 50.0f, 0.01f, 20.0f, "Celcius");
    add ("humidity", "Humidity", 0.0f, 100.0f, 0.01f, 50.0f, "%");
    add ("distance", "Distance", 0.0f, 1000.0f, 0.1f, 1.0f, "Meters");
    add ("pressure", "Pressure", 0.5f, 2.0f, 0.01f, 1.0f, "Atmospheres");

    return layout;
}

//==============================================================================
const juce::String AirfadeAudioProcessor::getName() const
{
    return "Mistwright";
}

void AirfadeAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Hosts must not activate a plug-in while it processes, but some do, from another
    // thread. The framework's wrappers hold this lock around every block, so taking
    // it here makes such a host wait for the block in progress, instead of the engine
    // being re-prepared under it or the worker never getting to park.
    const juce::ScopedLock lock (getCallbackLock());

    // The filter designs for these before it returns, so the first block after
    // activation is filtered with the values in force: restored, automated or default.
    updateFilterParameters();

    filter.prepare ({ sampleRate,
                      (juce::uint32) maximumBlockSize,
                      (juce::uint32) getTotalNumOutputChannels() });
}

void AirfadeAudioProcessor::releaseResources()
{
}

void AirfadeAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    updateFilterParameters();

    juce::dsp::AudioBlock<float> block (buffer);
    const juce::dsp::ProcessContextReplacing<float> context (block);

    // Offline, the host waits for every block, however fast it calls: each one is
    // filtered with the response for the values in force at that block.
    if (isNonRealtime())
        filter.processNonRealtime (context);
    else
        filter.process (context);
}

void AirfadeAudioProcessor::updateFilterParameters()
{
    filter.setParameters (temperatureParameter->load(),
                          humidityParameter->load(),
                          pressureParameter->load(),
                          distanceParameter->load());
}

double AirfadeAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool AirfadeAudioProcessor::acceptsMidi() const { return false; }
bool AirfadeAudioProcessor::producesMidi() const { return false; }
bool AirfadeAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* AirfadeAudioProcessor::createEditor()
{
    return new AirfadeAudioProcessorEditor (*this);
}

bool AirfadeAudioProcessor::hasEditor() const { return true; }

int AirfadeAudioProcessor::getNumPrograms() { return 1; }
int AirfadeAudioProcessor::getCurrentProgram() { return 0; }
void AirfadeAudioProcessor::setCurrentProgram (int) {}
const juce::String AirfadeAudioProcessor::getProgramName (int) { return {}; }
void AirfadeAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void AirfadeAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The tree takes the live values only from a message-thread timer, up to half
    // a second late; copyState() brings them in under the tree's own lock first,
    // so a save right after a change, or from another thread, holds that change.
    juce::MemoryOutputStream stream (destData, true);
    apvts.copyState().writeToStream (stream);
}

void AirfadeAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Saved state comes from outside: refuse blocks whose declared sizes would make
    // the reader loop, allocate or recurse far beyond the block's own size.
    if (sizeInBytes <= 0 || ! StateBlockCheck::isSafeToRead (data, (size_t) sizeInBytes))
        return;

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    if (! tree.isValid())
        return;

    // A corrupt number must not become a NaN or infinite parameter, which would
    // silence the filter: such a value keeps the parameter where it is.
    for (auto child : tree)
    {
        const auto value = child.getProperty ("value");

        if (auto* live = apvts.getRawParameterValue (child.getProperty ("id").toString()))
            if (! value.isVoid() && ! std::isfinite ((double) value))
                child.setProperty ("value", live->load(), nullptr);
    }

    apvts.replaceState (tree);
}

//==============================================================================
bool AirfadeAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AirfadeAudioProcessor();
}
