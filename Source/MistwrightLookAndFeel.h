#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look-and-feel.

    Draws every rotary slider as one frame of a knob image strip of 8 columns by
    16 rows (128 frames, numbered row by row from the top left), gives the value
    text boxes of sliders the embedded typeface at height 16, and styles those
    text boxes and the text editor they open. A knob with the keyboard focus gets a
    thin ring around it; tooltips are drawn in the embedded typeface, black on a
    pale panel like the background. Everything else is
    juce::LookAndFeel_V4 with its default colour scheme.
*/
class MistwrightLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit MistwrightLookAndFeel (const juce::Image& knobStrip);
    ~MistwrightLookAndFeel() override;

    juce::Font getLabelFont (juce::Label& label) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    juce::Label* createSliderTextBox (juce::Slider& slider) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText,
                                           juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    /** The colours of the focus mark and of the tooltips. */
    static constexpr juce::uint32 focusMarkColour = 0x66000000;
    static constexpr juce::uint32 tooltipBackgroundColour = 0xfff4f4f2;
    static constexpr juce::uint32 tooltipTextColour = 0xff000000;

private:
    juce::TextLayout layoutTooltip (const juce::String& text) const;

    juce::Typeface::Ptr typeface;
    juce::Image knobStrip;
    int numColumns = 8;
    int numRows = 16;
    int frameHeight = 0;
    int frameWidth = 0;
    int numFrames = 128;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MistwrightLookAndFeel)
};
