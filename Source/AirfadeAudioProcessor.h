#pragma once

#include "AbsorptionFilter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The plug-in's audio processor: four air parameters, saved state, and an
    AbsorptionFilter that replaces every block in place.
*/
class AirfadeAudioProcessor : public juce::AudioProcessor
{
public:
    AirfadeAudioProcessor();
    ~AirfadeAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;

private:
    void updateFilterParameters();

    std::atomic<float>* temperatureParameter = nullptr;
    std::atomic<float>* humidityParameter = nullptr;
    std::atomic<float>* distanceParameter = nullptr;
    std::atomic<float>* pressureParameter = nullptr;

    // Declared last so that it is destroyed first: its worker thread reads nothing
    // of the parameter tree, but it must be stopped before anything else goes.
    AbsorptionFilter filter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AirfadeAudioProcessor)
};
