#include "MistwrightLookAndFeel.h"

#include <BinaryData.h>

#include <cmath>

MistwrightLookAndFeel::MistwrightLookAndFeel (const juce::Image& strip)
    : juce::LookAndFeel_V4(),
      typeface(),
      knobStrip (strip),
      numColumns (8),
      numRows (16),
      frameHeight (strip.getHeight() / numRows),     // 0 for a null image
      frameWidth (strip.getWidth() / numColumns),
      numFrames (numColumns * numRows)
{
    typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::SkModernistRegular_otf,
                                                        (size_t) BinaryData::SkModernistRegular_otfSize);
}

// Members go in reverse declaration order: knobStrip, then typeface, then the base.
MistwrightLookAndFeel::~MistwrightLookAndFeel() = default;

juce::Font MistwrightLookAndFeel::getLabelFont (juce::Label& label)
{
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        return juce::Font (juce::FontOptions (typeface).withHeight (16.0f));

    return label.getFont();
}

void MistwrightLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPosProportional, float /*rotaryStartAngle*/,
                                              float /*rotaryEndAngle*/, juce::Slider& slider)
{
    // Frame index: (numFrames - 1) * position, rounded to the nearest integer with
    // halves away from zero (std::round), and clamped to the strip. The clamp is
    // applied before the conversion to int, which gives the same index for every
    // position and keeps the conversion defined for huge or NaN positions.
    const auto rounded = std::round ((float) (numFrames - 1) * sliderPosProportional);
    const auto index = rounded >= 0.0f ? (int) juce::jmin (rounded, (float) (numFrames - 1)) : 0;
    const auto column = index % numColumns;
    const auto row = index / numColumns;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto size = juce::jmin (width, height);
    const auto destX = x + (width - size) / 2;
    const auto destY = y + (height - size) / 2;

    g.drawImage (knobStrip, destX, destY, size, size,
                 column * frameWidth, row * frameHeight, frameWidth, frameHeight);

    if (slider.hasKeyboardFocus (false))
    {
        g.setColour (juce::Colour (focusMarkColour));
        g.drawEllipse (juce::Rectangle<int> (destX, destY, size, size).toFloat().reduced (1.5f), 1.5f);
    }
}

juce::Label* MistwrightLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* l = juce::LookAndFeel_V4::createSliderTextBox (slider);

    // The value box is read as part of its slider (the slider's accessible value is
    // the same text), not as a second, unnamed control.
    l->setAccessible (false);
    l->setJustificationType (juce::Justification::centredBottom);
    l->setKeyboardType (juce::TextInputTarget::decimalKeyboard);

    l->onEditorShow = [l]
    {
        auto* editor = l->getCurrentTextEditor();
        jassert (editor != nullptr);

        editor->setJustification (juce::Justification::centredBottom);
        editor->setIndents (0, 0);
        editor->setBounds (editor->getX() + 2,
                           editor->getY() - 4,
                           juce::jmax (0, editor->getWidth()),
                           juce::jmax (0, editor->getHeight() + 4));
    };

    l->setColour (juce::Label::textColourId,                  juce::Colour (0xff000000));
    l->setColour (juce::Label::backgroundColourId,            juce::Colours::transparentBlack);
    l->setColour (juce::Label::outlineColourId,               juce::Colour (0x00000000));
    l->setColour (juce::Label::textWhenEditingColourId,       juce::Colour (0xffffffff));
    l->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0x00000000));
    l->setColour (juce::Label::outlineWhenEditingColourId,    juce::Colour (0x00000000));
    l->setColour (juce::TextEditor::highlightColourId,         juce::Colour (0x66ff00ff));
    l->setColour (juce::CaretComponent::caretColourId,        juce::Colour (0xffffffff));

    return l;
}

juce::TextLayout MistwrightLookAndFeel::layoutTooltip (const juce::String& text) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (text, juce::Font (juce::FontOptions (typeface).withHeight (15.0f)), juce::Colour (tooltipTextColour));

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 320.0f);
    return layout;
}

juce::Rectangle<int> MistwrightLookAndFeel::getTooltipBounds (const juce::String& tipText,
                                                              juce::Point<int> screenPos,
                                                              juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText);
    const auto w = (int) std::ceil (layout.getWidth() + 16.0f);
    const auto h = (int) std::ceil (layout.getHeight() + 10.0f);

    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6,
                                 w,
                                 h)
        .constrainedWithin (parentArea);
}

void MistwrightLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();

    // The tooltip window is opaque: a plain rectangle, so no corner is left unpainted.
    g.fillAll (juce::Colour (tooltipBackgroundColour));
    g.setColour (juce::Colour (focusMarkColour));
    g.drawRect (bounds, 1.0f);

    layoutTooltip (text).draw (g, bounds.reduced (8.0f, 5.0f));
}
