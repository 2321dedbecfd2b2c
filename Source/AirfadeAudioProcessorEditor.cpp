/*
 * Builds the plug-in window, ties its four sliders to the processor's parameters and lays them out
 * over a background picture. The constructor does nearly all the work, and its order matters:
 * sliders become children, the look is applied, the size is set, the attachments connect, and the
 * knob controls come last. After that only paint() and resized() run here, and neither touches a
 * parameter.
 */
#include "AirfadeAudioProcessorEditor.h"

#include "AirfadeAudioProcessor.h"

#include <BinaryData.h>

AirfadeAudioProcessorEditor::AirfadeAudioProcessorEditor (AirfadeAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      customLookAndFeel (juce::ImageCache::getFromMemory (BinaryData::atomknob_grid_16x8_png,
                                                          BinaryData::atomknob_grid_16x8_pngSize))
{
    // The image cache hands out a shared image for the same data, so a second editor opened soon
    // after need not decode the picture again.
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::backgroundWithTitle_png,
                                                       BinaryData::backgroundWithTitle_pngSize);

    temperatureSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    humiditySlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    distanceSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    pressureSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);

    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the C would be read as part of the escape.
    temperatureSlider.setTextValueSuffix (juce::String (juce::CharPointer_UTF8 ("\xc2\xb0" "C")));
    humiditySlider.setTextValueSuffix ("%");
    distanceSlider.setTextValueSuffix (" meters");
    pressureSlider.setTextValueSuffix (" atmospheres");

    // The false keeps the box editable, so values can be typed. It spans the slider's full width
    // of 150 and takes 20 of its 110 units of height, leaving 90 for the knob.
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
    // Both limits and the starting size of 640 x 360 are 16:9, so they agree with the fixed ratio
    // set on the constrainer. resized() relies on that ratio, since it derives its scale from the
    // width alone.
    setResizeLimits (400, 225, 1600, 900);
    getConstrainer()->setFixedAspectRatio (16.0 / 9.0);
    // Calls resized() at once, so the sliders must already be set up as children by now.
    setSize (640, 360);

    // Each attachment gives its slider the parameter's range and current value, then keeps the two
    // in step. The ID must match one from createParameterLayout().
    temperatureAttachment = std::make_unique<SliderAttachment> (audioProcessor.apvts, "temperature", temperatureSlider);
    humidityAttachment    = std::make_unique<SliderAttachment> (audioProcessor.apvts, "humidity", humiditySlider);
    distanceAttachment    = std::make_unique<SliderAttachment> (audioProcessor.apvts, "distance", distanceSlider);
    pressureAttachment    = std::make_unique<SliderAttachment> (audioProcessor.apvts, "pressure", pressureSlider);

    // After the attachments, whose text parsers the controls replace. The focus order
    // is the order on screen.
    const auto degrees = juce::String (juce::CharPointer_UTF8 ("\xc2\xb0" "C"));
    const auto degreeSign = juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"));

    KnobDescription temperature { "Temperature", degrees,
                                  { degrees, degreeSign, "C", "degC", "deg C", "degrees", "celsius" }, 1.0,
                                  "The air's temperature, which moves how strongly each frequency is absorbed." };
    KnobDescription humidity { "Humidity", "%",
                               { "%", "percent", "pct" }, 1.0,
                               "Relative humidity: in drier air the highs usually fade sooner." };
    KnobDescription pressure { "Pressure", "atmospheres",
                               { "atm", "atmosphere", "atmospheres" }, 0.1,
                               "Atmospheric pressure, lower at altitude; it scales how much of the highs the air takes." };
    KnobDescription distance { "Distance", "meters",
                               { "m", "meter", "meters", "metre", "metres" }, 1.0,
                               "How far the sound travels through the air: the further, the duller." };

    auto& params = audioProcessor.apvts;
    // getParameter() returns null for an unknown ID and is dereferenced directly, so these strings
    // must also follow the layout's IDs. The descriptions are moved from and not usable
    // afterwards. The final numbers run 1 to 4 from left to right, unlike the order in which the
    // sliders are declared.
    temperatureControl = std::make_unique<KnobControl> (*this, temperatureSlider, *params.getParameter ("temperature"), std::move (temperature), 1);
    humidityControl    = std::make_unique<KnobControl> (*this, humiditySlider, *params.getParameter ("humidity"), std::move (humidity), 2);
    pressureControl    = std::make_unique<KnobControl> (*this, pressureSlider, *params.getParameter ("pressure"), std::move (pressure), 3);
    distanceControl    = std::make_unique<KnobControl> (*this, distanceSlider, *params.getParameter ("distance"), std::move (distance), 4);

    setTitle ("Mistwright");
    setDescription ("Air absorption: temperature, humidity, pressure and distance");
    // Keeps Tab traversal among this window's own children.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
}

AirfadeAudioProcessorEditor::~AirfadeAudioProcessorEditor()
{
    // The look-and-feel is a member and is destroyed before the Component base, so the base must
    // let go of it first.
    setLookAndFeel (nullptr);
}

void AirfadeAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Laid down first so that transparent parts of the picture show a defined colour.
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void AirfadeAudioProcessorEditor::resized()
{
    // At the starting width of 640 the scale is 0.8, so the temperature slider's 5, 300, 150, 110
    // appears at 4, 240 with a size of 120 x 88.
    const auto scale = (float) getWidth() / 800.0f;
    const auto transform = juce::AffineTransform::scale (scale);

    // Left to right: temperature, humidity, pressure, distance.
    temperatureSlider.setBounds (5, 300, 150, 110);
    // The transform works from the parent's origin, so it scales the position as well as the size,
    // text box included. The bounds therefore stay in design units at every window size. Columns
    // are 160 apart, leaving a gap of 10 between sliders.
    temperatureSlider.setTransform (transform);

    humiditySlider.setBounds (165, 300, 150, 110);
    humiditySlider.setTransform (transform);

    pressureSlider.setBounds (325, 300, 150, 110);
    pressureSlider.setTransform (transform);

    distanceSlider.setBounds (485, 300, 150, 110);
    distanceSlider.setTransform (transform);
}
