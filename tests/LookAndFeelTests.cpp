/*
 * Checks which of the 128 knob frames the look-and-feel paints for a slider position, where in the
 * given area it lands, and how slider labels and their text editors are dressed. The fixture
 * paints into transparent 160 x 160 images and renders the frames of the strip the same way, so a
 * drawing is identified by comparing pixels exactly. That works only as long as the frames differ,
 * which the first test confirms for neighbours. The later tests first inspect the label directly,
 * then open its editor inside a real slider, because some settings take effect only at that
 * moment.
 */
#include "EmbeddedFontName.h"
#include "MistwrightLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// The strip is a grid of 8 columns and 16 rows of 160 x 160 cells, numbered row by row.
juce::Image knobStrip()
{
    // The cache can hand the already decoded image to the fixtures of later tests, so the PNG need
    // not be decoded for each one. The image is shared, so tests must only read from it.
    return juce::ImageCache::getFromMemory (BinaryData::atomknob_grid_16x8_png, BinaryData::atomknob_grid_16x8_pngSize);
}

// Exact comparison with no tolerance: both images must have been made by the same drawing route,
// or a rounding difference would count as another picture.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Sizes come first, because the loops below use a's size to index both images.
    if (a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
                return false;

    return true;
}

// The test framework builds a new fixture for each test, so slider settings and the cached frames
// do not carry over from one test to the next.
class LookAndFeelTest : public ::testing::Test
{
protected:
    juce::Image strip = knobStrip();
    // Initialised from strip, so it must stay declared after it.
    MistwrightLookAndFeel lookAndFeel { strip };
    // Declared after lookAndFeel and therefore destroyed before it, even if a failed assertion
    // leaves a test before it detaches the two.
    juce::Slider slider;

    /** What drawRotarySlider draws for a position into a transparent image the
        size of one frame (so the frame is copied 1 : 1). */
    juce::Image draw (float position, float startAngle = 1.2f, float endAngle = 5.0f, int w = 160, int h = 160)
    {
        // The last argument clears the image. Without it the pixels that the knob leaves untouched
        // would be undefined and comparisons would be random.
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, w, h, position, startAngle, endAngle, slider);
        return image;
    }

    /** Frame i of the strip, copied the same way. */
    juce::Image frame (int index)
    {
        juce::Image image (juce::Image::ARGB, 160, 160, true);
        juce::Graphics g (image);
        // Frame 64 is column 0, row 8, so its cell starts at (0, 1280); frame 127 is column 7, row
        // 15, at (1120, 2400).
        g.drawImageAt (strip.getClippedImage ({ (index % 8) * 160, (index / 8) * 160, 160, 160 }), 0, 0);
        return image;
    }

    /** The frame that a drawing shows, or -1 if it shows none of them. */
    int frameShownBy (const juce::Image& drawn)
    {
        // Filled at the first call in a test and then kept, since tests call this hundreds of
        // times and the frames do not change.
        if (frames.empty())
            for (int i = 0; i < 128; ++i)
                frames.push_back (frame (i));

        // The search goes through all frames even after a match, so that an ambiguous drawing is
        // reported instead of silently taking the first hit. A drawing of another size matches
        // nothing and gives -1.
        int found = -1;
        for (int i = 0; i < 128; ++i)
        {
            if (samePixels (drawn, frames[(size_t) i]))
            {
                EXPECT_EQ (found, -1) << "the drawing matches two frames";
                found = i;
            }
        }
        return found;
    }

    std::vector<juce::Image> frames;
};
} // namespace

TEST_F (LookAndFeelTest, FramesAreDistinctAndSized160)
{
    // Without a decoded strip every frame would be blank, and the loop would bury the real cause
    // under 127 failures.
    ASSERT_TRUE (strip.isValid());

    // Every frame differs from its neighbours, so a drawing identifies its frame.
    for (int i = 1; i < 128; ++i)
        EXPECT_FALSE (samePixels (frame (i - 1), frame (i))) << i;
}

// Positions outside 0 to 1 must hold the end frames rather than select a cell outside the grid.
// The two fractions of 127 lie exactly on a frame, next to either end.
TEST_F (LookAndFeelTest, FrameChoiceTable)
{
    struct Case { float position; int frame; };
    const Case cases[] = {
        { 0.0f, 0 },            // column 0, row 0
        { 0.5f, 64 },           // 63.5 rounds away from zero: column 0, row 8
        { 1.0f, 127 },          // column 7, row 15
        { -0.001f, 0 },
        { -0.5f, 0 },
        { -3.0f, 0 },
        { 1.001f, 127 },
        { 1.5f, 127 },
        { 40.0f, 127 },
        { 1.0f / 127.0f, 1 },
        { 126.0f / 127.0f, 126 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (frameShownBy (draw (c.position)), c.frame) << "position " << c.position;
}

TEST_F (LookAndFeelTest, FrameIsRound127TimesPosition)
{
    for (int k = 0; k <= 400; ++k)
    {
        const auto p = (float) k / 400.0f;
        const auto expected = (int) std::round (127.0f * p);
        EXPECT_EQ (frameShownBy (draw (p)), expected) << "position " << p;
    }
}

TEST_F (LookAndFeelTest, AnglesAndSliderDoNotChangeTheDrawing)
{
    juce::Slider other;
    // Gives this slider rotary angles of its own, so a drawing that consulted the slider instead
    // of the position would differ.
    other.setRotaryParameters (0.0f, 1.0f, true);

    for (const auto p : { 0.0f, 0.37f, 0.5f, 1.0f })
    {
        const auto reference = draw (p, 0.0f, 0.0f);
        EXPECT_TRUE (samePixels (reference, draw (p, juce::MathConstants<float>::pi, juce::MathConstants<float>::twoPi)));
        EXPECT_TRUE (samePixels (reference, draw (p, -1.0f, 10.0f)));

        // Painted by hand, because draw() always passes the fixture's slider.
        juce::Image image (juce::Image::ARGB, 160, 160, true);
        {
            // The inner scope ends the Graphics object before the pixels are read, so that all
            // drawing has reached the image.
            juce::Graphics g (image);
            lookAndFeel.drawRotarySlider (g, 0, 0, 160, 160, p, 2.0f, 3.0f, other);
        }
        EXPECT_TRUE (samePixels (reference, image));
    }
}

TEST_F (LookAndFeelTest, KnobIsDrawnIntoTheCentredSquare)
{
    // The editor's knobs offer a 150 x 90 area: the frame becomes a 90 x 90 square
    // 30 pixels right of the area's left edge, at its top.
    const auto image = draw (0.5f, 0.0f, 1.0f, 150, 90);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    // Starting values outside the image. If nothing is drawn they remain, and the four range
    // checks below still pass; the centre check then fails, as (1000 - 1) / 2 is 499.5.
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    for (int y = 0; y < 90; ++y)
    {
        for (int x = 0; x < 150; ++x)
        {
            if (pixels.getPixelColour (x, y).getAlpha() != 0)
            {
                minX = juce::jmin (minX, x);
                maxX = juce::jmax (maxX, x);
                minY = juce::jmin (minY, y);
                maxY = juce::jmax (maxY, y);
            }
        }
    }

    EXPECT_GE (minX, 30);
    EXPECT_LT (maxX, 120);
    EXPECT_GE (minY, 0);
    EXPECT_LT (maxY, 90);
    // The square covers columns 30 to 119, whose middle is 74.5. Dividing by 2.0 keeps the half.
    EXPECT_NEAR ((minX + maxX) / 2.0, 75.0, 2.0);               // the cluster is centred
    EXPECT_EQ (pixels.getPixelColour (75, 45).getAlpha(), 255);

    // A tall area: the square is centred vertically instead.
    const auto tall = draw (0.0f, 0.0f, 1.0f, 40, 100);
    const juce::Image::BitmapData tallPixels (tall, juce::Image::BitmapData::readOnly);
    // In 40 x 100 the square has side 40 and starts at row (100 - 40) / 2 = 30, so it ends at row
    // 69. Rows 29 and 70 are the first ones outside it and must stay transparent.
    for (int x = 0; x < 40; ++x)
    {
        EXPECT_EQ (tallPixels.getPixelColour (x, 29).getAlpha(), 0);
        EXPECT_EQ (tallPixels.getPixelColour (x, 70).getAlpha(), 0);
    }
    EXPECT_EQ (tallPixels.getPixelColour (20, 50).getAlpha(), 255);
}

// A null image is what the look-and-feel holds if no strip could be loaded: the knob is then
// missing, but the slider must remain usable through its text box.
TEST (LookAndFeelNullStrip, DrawsNothingAndStillMakesTextBoxes)
{
    MistwrightLookAndFeel lookAndFeel { juce::Image() };
    juce::Slider slider;

    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, 0.5f, 0.0f, 1.0f, slider);
    }

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (pixels.getPixelColour (x, y).getAlpha(), 0);

    // The caller owns the returned label, so the smart pointer deletes it.
    std::unique_ptr<juce::Label> label (lookAndFeel.createSliderTextBox (slider));
    EXPECT_NE (label, nullptr);
}

TEST_F (LookAndFeelTest, LabelFontIsTheEmbeddedTypefaceOnlyForSliderLabels)
{
    const auto family = EmbeddedFontName::embeddedFamily();
    ASSERT_TRUE (family.isNotEmpty());

    juce::Label inSlider;
    // Only the parent matters for the choice of font, so the label is added without being made
    // visible.
    slider.addChildComponent (inSlider);

    const auto font = lookAndFeel.getLabelFont (inSlider);
    ASSERT_NE (font.getTypefacePtr(), nullptr);
    EXPECT_EQ (font.getTypefacePtr()->getName(), family);
    EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);
    slider.removeChildComponent (&inSlider);

    // Any other label keeps its own font.
    juce::Component plainParent;
    // One label has a parent that is no slider, the other has no parent at all, so the lookup must
    // also cope with a null parent.
    juce::Label elsewhere, orphan;
    // Height and style both differ from the 16-pixel slider font, so a mix-up cannot go unnoticed.
    const juce::Font own (juce::FontOptions (23.0f, juce::Font::italic));
    elsewhere.setFont (own);
    orphan.setFont (own);
    plainParent.addChildComponent (elsewhere);

    EXPECT_EQ (lookAndFeel.getLabelFont (elsewhere), own);
    EXPECT_EQ (lookAndFeel.getLabelFont (orphan), own);
    // Shows that the label's own typeface is not the embedded one, without which the two checks
    // above would say little.
    EXPECT_NE (lookAndFeel.getLabelFont (elsewhere).getTypefaceName(), family);
}

TEST_F (LookAndFeelTest, SliderTextBoxColoursJustificationAndKeyboard)
{
    // Striking colours that appear nowhere in the expected table: if the label took over any of
    // the slider's text box colours, the comparison below would fail.
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::green);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::yellow);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::orange);
    slider.setColour (juce::Slider::textBoxHighlightColourId, juce::Colours::cyan);

    std::unique_ptr<juce::Label> label (lookAndFeel.createSliderTextBox (slider));
    ASSERT_NE (label, nullptr);

    EXPECT_EQ (label->getJustificationType(), juce::Justification::centredBottom);
    // Only the presence of the hook is checked here; the next test opens an editor and looks at
    // the result.
    EXPECT_TRUE (static_cast<bool> (label->onEditorShow));

    // Values are ARGB, so 0x00000000 is fully transparent and 0x66ff00ff is magenta at 40 percent
    // opacity (102 / 255). The editor and caret colours are expected on the label too, and the
    // next test finds the same values in the opened editor.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::Label::textColourId,                  0xff000000 },
        { juce::Label::backgroundColourId,            0x00000000 },
        { juce::Label::outlineColourId,               0x00000000 },
        { juce::Label::textWhenEditingColourId,       0xffffffff },
        { juce::Label::backgroundWhenEditingColourId, 0x00000000 },
        { juce::Label::outlineWhenEditingColourId,    0x00000000 },
        { juce::TextEditor::highlightColourId,        0x66ff00ff },
        { juce::CaretComponent::caretColourId,        0xffffffff },
    };

    for (const auto& [id, argb] : colours)
    {
        // Tells a colour set on the label itself from one that findColour would merely fetch from
        // a look-and-feel's defaults.
        EXPECT_TRUE (label->isColourSpecified (id)) << std::hex << id;
        EXPECT_EQ (label->findColour (id).getARGB(), argb) << std::hex << id;
    }
}

TEST_F (LookAndFeelTest, TextEditorOpensShiftedWithEmbeddedFontAndEditingColours)
{
    // The slider obtains its text box from its look-and-feel, so the label is now created and laid
    // out as in a real editor.
    slider.setLookAndFeel (&lookAndFeel);
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 150, 20);
    slider.setBounds (0, 0, 150, 110);

    // The slider has no accessor for its text box, so it is looked up among the children.
    juce::Label* box = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            box = l;

    ASSERT_NE (box, nullptr);
    // The box takes the lowest 20 of the 110 rows, which puts its top at 90.
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (0, 90, 150, 20));

    // Each opening makes a new editor. The second round shows that the shift is applied afresh and
    // does not add up to (4, -8).
    for (int round = 0; round < 2; ++round)
    {
        box->showEditor();
        auto* editor = box->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);

        // Laid over the whole box by the framework, then moved 2 right and 4 up,
        // 4 taller, bottom edge kept.
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (2, -4, 150, 24));
        EXPECT_EQ (editor->getJustificationType(), juce::Justification::centredBottom);
        EXPECT_EQ (editor->getLeftIndent(), 0);
        EXPECT_EQ (editor->getTopIndent(), 0);
        EXPECT_EQ (editor->getKeyboardType(), juce::TextInputTarget::decimalKeyboard);

        EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId).getARGB(), 0xffffffffu);
        EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId).getARGB(), 0x00000000u);
        EXPECT_EQ (editor->findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0x00000000u);
        EXPECT_EQ (editor->findColour (juce::TextEditor::highlightColourId).getARGB(), 0x66ff00ffu);
        EXPECT_EQ (editor->findColour (juce::CaretComponent::caretColourId).getARGB(), 0xffffffffu);

        ASSERT_NE (editor->getFont().getTypefacePtr(), nullptr);
        EXPECT_EQ (editor->getFont().getTypefacePtr()->getName(), EmbeddedFontName::embeddedFamily());
        EXPECT_FLOAT_EQ (editor->getFont().getHeight(), 16.0f);

        // Passing true discards the edited text, so the slider's value stays out of the test.
        box->hideEditor (true);
        EXPECT_EQ (box->getCurrentTextEditor(), nullptr);
    }

    slider.setLookAndFeel (nullptr);
}
