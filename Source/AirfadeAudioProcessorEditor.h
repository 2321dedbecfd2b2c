#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class AirfadeAudioProcessor;

class AirfadeAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit AirfadeAudioProcessorEditor (AirfadeAudioProcessor& p);
    ~AirfadeAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    AirfadeAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AirfadeAudioProcessorEditor)
};
