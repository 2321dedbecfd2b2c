#include "AirfadeAudioProcessorEditor.h"

#include "AirfadeAudioProcessor.h"

#include <BinaryData.h>

AirfadeAudioProcessorEditor::AirfadeAudioProcessorEditor (AirfadeAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      customLookAndFeel (juce::ImageCache::getFromMemory (BinaryData::atomknob_grid_16x8_png,
                                                          BinaryData::atomknob_grid_16x8_pngSize))
{
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::backgroundWithTitle_png,
                                                       BinaryData::backgroundWithTitle_pngSize);

    temperatureSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    humiditySlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    distanceSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    pressureSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);

    temperatureSlider.setTextValueSuffix (juce::String (juce::CharPointer_UTF8 ("\xc2\xb0" "C")));
    humiditySlider.setTextValueSuffix ("%");
    distanceSlider.setTextValueSuffix (" meters");
    pressureSlider.setTextValueSuffix (" atmospheres");

    temperatureSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 150, 20);
    humiditySlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 150, 20);
    distanceSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 150, 20);
    pressureSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 150, 20);

    addAndMakeVisible (temperatureSlider);
    addAndMakeVisible (humiditySlider);
    addAndMakeVisible (distanceSlider);
    addAndMakeVisible (pressureSlider);

    // After the sliders are children, so that each re-creates its text box through
    // MistwrightLookAndFeel::createSliderTextBox.
    setLookAndFeel (&customLookAndFeel);

    setResizable (true, false);
    setResizeLimits (400, 225, 1600, 900);
    getConstrainer()->setFixedAspectRatio (16.0 / 9.0);
    setSize (640, 360);

    temperatureAttachment = std::make_unique<SliderAttachment> (audioProcessor.apvts, "temperature", temperatureSlider);
    humidityAttachment    = std::make_unique<SliderAttachment> (audioProcessor.apvts, "humidity", humiditySlider);
    distanceAttachment    = std::make_unique<SliderAttachment> (audioProcessor.apvts, "distance", distanceSlider);
    pressureAttachment    = std::make_unique<SliderAttachment> (audioProcessor.apvts, "pressure", pressureSlider);
}

AirfadeAudioProcessorEditor::~AirfadeAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

void AirfadeAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void AirfadeAudioProcessorEditor::resized()
{
    const auto scale = (float) getWidth() / 800.0f;
    const auto transform = juce::AffineTransform::scale (scale);

    // Left to right: temperature, humidity, pressure, distance.
    temperatureSlider.setBounds (5, 300, 150, 110);
    temperatureSlider.setTransform (transform);

    humiditySlider.setBounds (165, 300, 150, 110);
    humiditySlider.setTransform (transform);

    pressureSlider.setBounds (325, 300, 150, 110);
    pressureSlider.setTransform (transform);

    distanceSlider.setBounds (485, 300, 150, 110);
    distanceSlider.setTransform (transform);
}
