#pragma once

#include "KnobControl.h"
#include "MistwrightLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class AirfadeAudioProcessor;

/** The plug-in's window: the background picture with the title and
    four image-strip knobs (temperature, humidity, pressure, distance from left to
    right) bound to the processor's parameter tree. The knobs' keyboard, accessibility,
    fine-control and menu behaviour is KnobControl's. The layout is drawn for a design
    size of 800 x 450 and scaled with the window's width by component transforms.
*/
class AirfadeAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit AirfadeAudioProcessorEditor (AirfadeAudioProcessor& p);
    ~AirfadeAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    // Declaration order carries the lifetimes: the look-and-feel outlives the
    // sliders that use it, and each attachment goes before its slider.
    AirfadeAudioProcessor& audioProcessor;
    MistwrightLookAndFeel customLookAndFeel;
    juce::Image backgroundImage;

    juce::Slider temperatureSlider;
    juce::Slider humiditySlider;
    juce::Slider distanceSlider;
    juce::Slider pressureSlider;

    std::unique_ptr<SliderAttachment> temperatureAttachment;
    std::unique_ptr<SliderAttachment> humidityAttachment;
    std::unique_ptr<SliderAttachment> distanceAttachment;
    std::unique_ptr<SliderAttachment> pressureAttachment;

    // Keyboard, accessibility, fine control and the parameter menus of the knobs, and
    // their tooltips. Declared after the attachments, so that they go first.
    std::unique_ptr<KnobControl> temperatureControl;
    std::unique_ptr<KnobControl> humidityControl;
    std::unique_ptr<KnobControl> pressureControl;
    std::unique_ptr<KnobControl> distanceControl;
    juce::TooltipWindow tooltipWindow { this, 700 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AirfadeAudioProcessorEditor)
};
