#include "AirfadeAudioProcessorEditor.h"

#include "AirfadeAudioProcessor.h"

AirfadeAudioProcessorEditor::AirfadeAudioProcessorEditor (AirfadeAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p)
{
    setSize (640, 360);
}

AirfadeAudioProcessorEditor::~AirfadeAudioProcessorEditor() = default;

void AirfadeAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void AirfadeAudioProcessorEditor::resized()
{
}
