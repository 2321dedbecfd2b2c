/*
 * Exercises the plug-in's editor window without a host: layout and scaling, the link between knobs
 * and parameters, typed text, fonts, saved state and drawing. Knobs are found by scanning the
 * editor's children and sorting them by screen position, so index i in a sorted list stands for
 * the parameter at index i in the shared id table. Input goes straight into the sliders as made-up
 * mouse events or label edits, and results are read back from the processor. Each test gets a
 * fresh processor with default values and an editor attached to it.
 */
#include "AirfadeAudioProcessor.h"
#include "AirfadeAudioProcessorEditor.h"
#include "EmbeddedFontName.h"
#include "TestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// The order must match the knobs from left to right, because the tests pair entry i with the i-th
// slider returned by slidersOnScreen.
const char* const screenOrderIds[] = { "temperature", "humidity", "pressure", "distance" };

/** The editor's sliders, left to right on screen. */
std::vector<juce::Slider*> slidersOnScreen (juce::Component& editor)
{
    std::vector<juce::Slider*> sliders;
    for (auto* child : editor.getChildren())
        if (auto* s = dynamic_cast<juce::Slider*> (child))
            sliders.push_back (s);

    // Child order reflects how the editor adds its components, not where they sit. Sorting on
    // getBoundsInParent compares positions after each slider's transform.
    std::sort (sliders.begin(), sliders.end(),
               [] (auto* a, auto* b) { return a->getBoundsInParent().getX() < b->getBoundsInParent().getX(); });
    return sliders;
}

// A JUCE slider keeps its value box as a child Label. The result is null if the slider has no text
// box; the label still belongs to the slider.
juce::Label* textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            return l;
    return nullptr;
}

// The id must name an existing parameter. EXPECT_NE is used because the ASSERT macros need a
// function that returns void.
juce::RangedAudioParameter& parameter (AirfadeAudioProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}

// Reads the value in the parameter's own units, such as metres or percent, whereas
// setValueNotifyingHost takes a normalised value from 0 to 1.
float valueOf (AirfadeAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// Builds a left-button event to pass directly to a component, so the editor needs no desktop
// window. Both positions are relative to c, and dragged tells the receiver whether the mouse has
// moved since the press.
juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPosition, now, 1, dragged };
}

/** Presses the mouse on the knob, drags it by (dx, dy) in small steps and lets go. */
void dragKnob (juce::Slider& slider, float dx, float dy)
{
    // In the slider's own untransformed coordinates this is the middle of the 150 by 90 area above
    // the text box, so the press lands on the knob and not on the label.
    const juce::Point<float> start (75.0f, 45.0f);
    slider.mouseDown (mouseEvent (slider, start, start, false));

    // Positions are computed from the start, not added up. With dy = -40 the first step is at y =
    // 41 and the tenth at y = 5; y grows downwards, so a negative dy is an upward drag.
    for (int step = 1; step <= 10; ++step)
    {
        const auto at = start + juce::Point<float> (dx, dy) * ((float) step / 10.0f);
        slider.mouseDrag (mouseEvent (slider, at, start, true));
    }

    // The release is at the same point as the last drag step, so letting go adds no further
    // movement.
    const auto end = start + juce::Point<float> (dx, dy);
    slider.mouseUp (mouseEvent (slider, end, start, true));
}

class EditorTest : public ::testing::Test
{
protected:
    // Declared before the editor, which is built from it. Members are destroyed in reverse order,
    // so the processor outlives the editor.
    AirfadeAudioProcessor processor;
    // Held by pointer so that a test can close the editor and open another on the same processor.
    std::unique_ptr<AirfadeAudioProcessorEditor> editor = std::make_unique<AirfadeAudioProcessorEditor> (processor);
};
} // namespace

TEST_F (EditorTest, ProcessorCreatesThisEditor)
{
    // createEditor hands ownership to the caller. This is a second editor, next to the one the
    // fixture holds.
    std::unique_ptr<juce::AudioProcessorEditor> made (processor.createEditor());
    EXPECT_NE (dynamic_cast<AirfadeAudioProcessorEditor*> (made.get()), nullptr);
    EXPECT_TRUE (processor.hasEditor());
}

TEST_F (EditorTest, DefaultSizeLimitsAndAspectRatio)
{
    EXPECT_EQ (editor->getWidth(), 640);
    EXPECT_EQ (editor->getHeight(), 360);
    EXPECT_TRUE (editor->isResizable());
    // Passes when there is no corner grip as well as when there is a hidden one.
    EXPECT_FALSE (editor->resizableCorner != nullptr && editor->resizableCorner->isVisible());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 400);
    EXPECT_EQ (constrainer->getMinimumHeight(), 225);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1600);
    EXPECT_EQ (constrainer->getMaximumHeight(), 900);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 16.0 / 9.0);

    // Whatever a host asks for, the constrainer returns a 16:9 size within the limits.
    const juce::Rectangle<int> requests[] = { { 0, 0, 100, 100 }, { 0, 0, 5000, 5000 }, { 0, 0, 1000, 300 },
                                              { 0, 0, 500, 900 }, { 0, 0, 800, 450 }, { 0, 0, 1601, 901 } };
    for (const auto& request : requests)
    {
        // checkBounds changes the rectangle in place, so it works on a copy and the request stays
        // available for the trace.
        auto bounds = request;
        // The last four flags are top, left, bottom and right: this imitates dragging the bottom
        // right corner.
        constrainer->checkBounds (bounds, editor->getBounds(), {}, false, false, true, true);
        SCOPED_TRACE (request.toString().toStdString() + " -> " + bounds.toString().toStdString());
        EXPECT_GE (bounds.getWidth(), 400);
        EXPECT_LE (bounds.getWidth(), 1600);
        EXPECT_GE (bounds.getHeight(), 225);
        EXPECT_LE (bounds.getHeight(), 900);
        // Whole pixels cannot always give exactly 16:9. At width 400 a height of 226 is off by
        // about 0.008 and passes, while 227 is off by about 0.016 and fails.
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 16.0 / 9.0, 0.01);
    }
}

TEST_F (EditorTest, KnobBoundsAt640And800)
{
    auto sliders = slidersOnScreen (*editor);
    ASSERT_EQ (sliders.size(), 4u);

    // These are the 800-wide design positions times 0.8: 5, 165, 325 and 485 become 4, 132, 260
    // and 388, and the 150 by 110 knob at y 300 becomes 120 by 88 at y 240.
    const int x640[] = { 4, 132, 260, 388 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (sliders[i]->getBoundsInParent(), juce::Rectangle<int> (x640[i], 240, 120, 88)) << i;
        EXPECT_EQ (sliders[i]->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (sliders[i]->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (sliders[i]->isTextBoxEditable());
        // The text box size is in design units, so it stays 150 by 20 although the knob is only
        // 120 pixels wide on screen here.
        EXPECT_EQ (sliders[i]->getTextBoxWidth(), 150);
        EXPECT_EQ (sliders[i]->getTextBoxHeight(), 20);
        EXPECT_TRUE (sliders[i]->isVisible());
        // Compares addresses: the sliders must use the very look-and-feel object of the editor,
        // not an equal one.
        EXPECT_EQ (&sliders[i]->getLookAndFeel(), &editor->getLookAndFeel());
    }

    // At width 640 the first knob covers window pixels (4, 240) to (124, 328).
    EXPECT_EQ (sliders[0]->getBoundsInParent().getBottomRight(), juce::Point<int> (124, 328));

    // At this size the scale is 1, so the bounds with and without the transform must agree.
    editor->setSize (800, 450);
    const int x800[] = { 5, 165, 325, 485 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (sliders[i]->getBoundsInParent(), juce::Rectangle<int> (x800[i], 300, 150, 110)) << i;
        EXPECT_EQ (sliders[i]->getBounds(), juce::Rectangle<int> (x800[i], 300, 150, 110)) << i;
    }

    // Largest and smallest sizes: the design rectangles stay, the transform scales.
    editor->setSize (1600, 900);
    // The scale is 2 here: 485, 300, 150 and 110 double to 970, 600, 300 and 220.
    EXPECT_EQ (sliders[3]->getBoundsInParent(), juce::Rectangle<int> (970, 600, 300, 220));
    editor->setSize (400, 225);
    // At scale 0.5 the left edge is 2.5, which getBoundsInParent cannot express in whole pixels.
    // The transform is therefore applied to floating-point bounds.
    EXPECT_EQ (sliders[0]->getBounds().toFloat().transformedBy (sliders[0]->getTransform()),
               juce::Rectangle<float> (2.5f, 150.0f, 75.0f, 55.0f));
    EXPECT_EQ (sliders[0]->getBounds(), juce::Rectangle<int> (5, 300, 150, 110));
}

TEST_F (EditorTest, TextBoxesReadDefaultValuesInScreenOrder)
{
    auto sliders = slidersOnScreen (*editor);
    ASSERT_EQ (sliders.size(), 4u);

    // The degree sign is two UTF-8 bytes, hence CharPointer_UTF8. The literal is split before "C"
    // because C is a hex digit and would otherwise become part of the \xb0 escape.
    const juce::String expected[] = { juce::String (juce::CharPointer_UTF8 ("20.00\xc2\xb0" "C")), "50.00%",
                                      "1.00 atmospheres", "1.0 meters" };

    for (size_t i = 0; i < 4; ++i)
    {
        auto* box = textBoxOf (*sliders[i]);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getText(), expected[i]) << i;
        // Relative to the slider: the box takes the bottom 20 of its 110 units, so it starts at y
        // = 90.
        EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (0, 90, 150, 20));
        EXPECT_EQ (box->getJustificationType(), juce::Justification::centredBottom);
        EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), 0xff000000u);
    }

    EXPECT_EQ (sliders[0]->getTextValueSuffix(), juce::String (juce::CharPointer_UTF8 ("\xc2\xb0" "C")));
    EXPECT_EQ (sliders[1]->getTextValueSuffix(), "%");
    EXPECT_EQ (sliders[2]->getTextValueSuffix(), " atmospheres");
    EXPECT_EQ (sliders[3]->getTextValueSuffix(), " meters");
}

TEST_F (EditorTest, EachKnobFollowsTheParameterOfItsName)
{
    auto sliders = slidersOnScreen (*editor);
    ASSERT_EQ (sliders.size(), 4u);

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (screenOrderIds[i]);
        // Taken again in each round, since earlier rounds have already moved other knobs.
        std::vector<double> before;
        for (auto* s : sliders)
            before.push_back (s->getValue());

        auto& param = parameter (processor, screenOrderIds[i]);
        // Picks a target at least 0.3 away from the current normalised value, so the knob has to
        // move: 0.5 goes to 0.2, and 0.1 goes to 0.8.
        const auto target = param.getValue() < 0.5f ? 0.8f : 0.2f;
        // The knobs are read right after this call without running the message loop, so the change
        // has to reach the slider synchronously.
        param.setValueNotifyingHost (target);

        // The knob of that name moved to the parameter's value; the others stayed.
        for (size_t k = 0; k < 4; ++k)
        {
            if (k == i)
                EXPECT_NEAR (sliders[k]->getValue(), valueOf (processor, screenOrderIds[i]), 1e-4);
            else
                EXPECT_EQ (sliders[k]->getValue(), before[k]) << "knob " << k;
        }

        // The range comes from the parameter.
        const auto range = param.getNormalisableRange();
        EXPECT_DOUBLE_EQ (sliders[i]->getMinimum(), range.start);
        EXPECT_DOUBLE_EQ (sliders[i]->getMaximum(), range.end);
    }
}

TEST_F (EditorTest, DraggingUpRaisesDownLowersSidewaysDoesNothing)
{
    auto sliders = slidersOnScreen (*editor);
    ASSERT_EQ (sliders.size(), 4u);

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (screenOrderIds[i]);
        const auto id = screenOrderIds[i];
        // Starting from the middle of the normalised range leaves room to move both ways, whatever
        // the default is.
        parameter (processor, id).setValueNotifyingHost (0.5f);
        const auto start = valueOf (processor, id);

        dragKnob (*sliders[i], 0.0f, -40.0f);
        const auto raised = valueOf (processor, id);
        EXPECT_GT (raised, start);
        EXPECT_NEAR (sliders[i]->getValue(), raised, 1e-4);

        // Exact equality is intended: a sideways drag must leave the value as it was, not merely
        // close to it.
        dragKnob (*sliders[i], 60.0f, 0.0f);
        EXPECT_EQ (valueOf (processor, id), raised);
        dragKnob (*sliders[i], -60.0f, 0.0f);
        EXPECT_EQ (valueOf (processor, id), raised);

        // Twice the length of the upward drag, so the value has to fall below the raised one.
        dragKnob (*sliders[i], 0.0f, 80.0f);
        EXPECT_LT (valueOf (processor, id), raised);
    }
}

TEST_F (EditorTest, DragChangesOnlyTheDraggedParameter)
{
    auto sliders = slidersOnScreen (*editor);
    ASSERT_EQ (sliders.size(), 4u);

    std::vector<float> before;
    for (auto* id : screenOrderIds)
        before.push_back (valueOf (processor, id));

    dragKnob (*sliders[2], 0.0f, -30.0f);     // the third knob: pressure

    EXPECT_EQ (valueOf (processor, "temperature"), before[0]);
    EXPECT_EQ (valueOf (processor, "humidity"), before[1]);
    // Needs a default pressure below the top of its range, or an upward drag could not raise it.
    EXPECT_GT (valueOf (processor, "pressure"), before[2]);
    EXPECT_EQ (valueOf (processor, "distance"), before[3]);
}

TEST_F (EditorTest, TypedTextSetsTheParameter)
{
    auto sliders = slidersOnScreen (*editor);
    ASSERT_EQ (sliders.size(), 4u);

    // All four differ from the defaults of 20, 50, 1 and 1, so an entry that is ignored fails the
    // test.
    const char* typed[] = { "35", "72.5", "1.5", "250" };
    const float expected[] = { 35.0f, 72.5f, 1.5f, 250.0f };

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (screenOrderIds[i]);
        auto* box = textBoxOf (*sliders[i]);
        ASSERT_NE (box, nullptr);

        box->showEditor();
        auto* textEditor = box->getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr);
        // The false argument suppresses the change notification; the text takes effect when the
        // editor is hidden.
        textEditor->setText (typed[i], false);
        // false means the typed text is kept and committed; true would discard it.
        box->hideEditor (false);

        EXPECT_NEAR (valueOf (processor, screenOrderIds[i]), expected[i], 1e-4);
    }

    // With the suffix typed as well.
    auto* box = textBoxOf (*sliders[3]);
    box->showEditor();
    box->getCurrentTextEditor()->setText ("12.5 meters", false);
    box->hideEditor (false);
    EXPECT_NEAR (valueOf (processor, "distance"), 12.5f, 1e-4);
    // The suffix must be parsed away and then added once by the slider, not doubled.
    EXPECT_EQ (box->getText(), "12.5 meters");
}

TEST_F (EditorTest, ValueBoxesUseTheEmbeddedFontOtherLabelsKeepTheirs)
{
    const auto family = EmbeddedFontName::embeddedFamily();
    // The expected name is read from the font data itself. Without one there is nothing to compare
    // with, so the test stops here.
    ASSERT_TRUE (family.isNotEmpty());

    for (auto* slider : slidersOnScreen (*editor))
    {
        auto* box = textBoxOf (*slider);
        ASSERT_NE (box, nullptr);
        // The look-and-feel is asked, not the label, because its answer is the font used for
        // drawing; the font stored in the label may differ.
        const auto font = box->getLookAndFeel().getLabelFont (*box);
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        EXPECT_EQ (font.getTypefacePtr()->getName(), family);
        EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);
    }

    // A label that is not inside a slider keeps its own font, also under this
    // look-and-feel.
    juce::Label caption;
    // A height of 19 differs from the 16 of the value boxes, so a font applied to every label
    // would show up.
    const juce::Font own (juce::FontOptions (19.0f));
    caption.setFont (own);
    // Adds the label without showing it, so that it inherits the editor's look-and-feel. The
    // editor does not take ownership.
    editor->addChildComponent (caption);
    EXPECT_EQ (caption.getLookAndFeel().getLabelFont (caption), own);
    editor->removeChildComponent (&caption);
}

TEST_F (EditorTest, ClosingAndReopeningLeavesTheProcessorUntouched)
{
    // Moves two parameters to chosen positions first, so that an editor that resets them on
    // opening would be noticed.
    parameter (processor, "distance").setValueNotifyingHost (0.25f);
    parameter (processor, "humidity").setValueNotifyingHost (0.9f);

    juce::MemoryBlock before;
    processor.getStateInformation (before);
    std::vector<float> values;
    for (auto* id : screenOrderIds)
        values.push_back (valueOf (processor, id));

    // Compares the saved state byte for byte after each close and each reopen. Repeating this also
    // catches small changes that an editor might write back while attaching its knobs.
    for (int round = 0; round < 3; ++round)
    {
        editor.reset();

        juce::MemoryBlock closed;
        processor.getStateInformation (closed);
        EXPECT_EQ (closed, before);

        editor = std::make_unique<AirfadeAudioProcessorEditor> (processor);
        auto sliders = slidersOnScreen (*editor);
        ASSERT_EQ (sliders.size(), 4u);

        // The new editor shows the same values.
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR (sliders[i]->getValue(), values[i], 1e-4);
            // Exact, unlike the knob check above it: the slider may differ by rounding, but
            // opening an editor must not rewrite the parameter.
            EXPECT_EQ (valueOf (processor, screenOrderIds[i]), values[i]);
        }

        juce::MemoryBlock reopened;
        processor.getStateInformation (reopened);
        EXPECT_EQ (reopened, before);
    }

    // Also through the framework's own editor handling.
    editor.reset();
    // Unlike the direct construction above, this call registers the editor with the processor as
    // its active one.
    auto* active = processor.createEditorIfNeeded();
    ASSERT_NE (active, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), active);
    // The caller owns the returned editor. Once it is gone the processor must no longer report it
    // as active.
    delete active;
    EXPECT_EQ (processor.getActiveEditor(), nullptr);

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (after, before);
}

TEST_F (EditorTest, PaintCoversTheWindowWithTheBackgroundPicture)
{
    for (const auto& size : { juce::Point<int> (640, 360), juce::Point<int> (400, 225), juce::Point<int> (1600, 900) })
    {
        editor->setSize (size.x, size.y);
        const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        ASSERT_EQ (snapshot.getWidth(), size.x);

        // Opaque everywhere, and not the plain fill colour: the picture is drawn.
        const auto fill = editor->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        // Sampling every seventh pixel keeps the 1600 by 900 case quick.
        int differentFromFill = 0;
        for (int y = 0; y < size.y; y += 7)
        {
            for (int x = 0; x < size.x; x += 7)
            {
                const auto c = snapshot.getPixelAt (x, y);
                ASSERT_EQ (c.getAlpha(), 255);
                differentFromFill += c != fill ? 1 : 0;
            }
        }
        // About nine tenths of the samples must differ from the fill. At 640 by 360 there are 92 *
        // 52 = 4784 samples and the limit is 91 * 51 * 9 / 10 = 4176. Multiplying before dividing
        // keeps the integer result accurate.
        EXPECT_GT (differentFromFill, (size.x / 7) * (size.y / 7) * 9 / 10);
    }
}

TEST_F (EditorTest, WritesSnapshotsForPeopleToLookAt)
{
    // docs/editor-640x360.png and docs/editor-1600x900.png are copies of these.
    auto folder = juce::SystemStats::getEnvironmentVariable ("MISTWRIGHT_SNAPSHOT_DIR", {});
    // Without the variable the pictures go below the current directory, so their place depends on
    // where the tests are started.
    const auto dir = folder.isNotEmpty() ? juce::File (folder)
                                         : juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    ASSERT_TRUE (dir.createDirectory());

    for (const auto& size : { juce::Point<int> (640, 360), juce::Point<int> (1600, 900) })
    {
        editor->setSize (size.x, size.y);
        const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

        const auto file = dir.getChildFile ("editor-" + juce::String (size.x) + "x" + juce::String (size.y) + ".png");
        // FileOutputStream appends to an existing file. Without this, an earlier picture would
        // stay at the front and be the one read back.
        file.deleteFile();
        juce::PNGImageFormat png;
        {
            // The inner scope closes the stream, so that the whole file is on disk before it is
            // loaded again.
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (png.writeImageToStream (snapshot, out));
        }

        // A file that cannot be decoded gives a null image with width and height 0, which fails
        // the two checks below.
        const auto readBack = juce::ImageFileFormat::loadFrom (file);
        EXPECT_EQ (readBack.getWidth(), size.x);
        EXPECT_EQ (readBack.getHeight(), size.y);

        // The value text is drawn in black along the bottom of each text box.
        const auto scale = size.x / 800.0f;
        // The text box covers design rows 390 to 410. That is pixel rows 312 to 328 at width 640
        // and 780 to 820 at width 1600.
        const auto row = juce::roundToInt ((300 + 90) * scale);
        const auto rowEnd = juce::roundToInt ((300 + 110) * scale);
        for (const auto left : { 5, 165, 325, 485 })
        {
            // Counted separately for each box, so one missing text cannot be hidden by the others.
            int dark = 0;
            for (int y = row; y < rowEnd; ++y)
                for (int x = juce::roundToInt (left * scale); x < juce::roundToInt ((left + 150) * scale); ++x)
                    dark += snapshot.getPixelAt (x, y).getPerceivedBrightness() < 0.2f ? 1 : 0;
            EXPECT_GT (dark, 10) << "no dark value text under the knob at design x " << left;
        }
    }
}

TEST_F (EditorTest, AnOpenEditorShowsTheValuesOfARestoredState)
{
    // A host that loads a preset while the window is open: every knob and value box
    // shows the restored value at once, and nothing writes the old ones back.
    juce::MemoryBlock saved;
    {
        // A separate processor produces the state, so the one under test still holds its defaults
        // until the load.
        AirfadeAudioProcessor other;
        const std::pair<const char*, float> values[] { { "temperature", -12.34f }, { "humidity", 77.7f }, { "pressure", 1.55f }, { "distance", 432.1f } };

        for (const auto& [id, value] : values)
            parameter (other, id).setValueNotifyingHost (parameter (other, id).convertTo0to1 (value));

        other.getStateInformation (saved);
    }

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    // Knob updates that were posted as messages can only run when the queue is served, so this
    // must come before the sliders are read.
    TestHelpers::deliverPendingMessages();

    const auto sliders = slidersOnScreen (*editor);
    ASSERT_EQ (sliders.size(), 4u);
    const juce::String expectedText[] = { juce::String (juce::CharPointer_UTF8 ("-12.34\xc2\xb0" "C")), "77.70%", "1.55 atmospheres", "432.1 meters" };

    for (size_t i = 0; i < 4; ++i)
    {
        // Shows only that knob and parameter agree, which would also hold if nothing had been
        // loaded. The expected texts tie both to the saved values.
        EXPECT_NEAR (sliders[i]->getValue(), valueOf (processor, screenOrderIds[i]), 1e-4) << screenOrderIds[i];
        EXPECT_EQ (textBoxOf (*sliders[i])->getText(), expectedText[i]) << screenOrderIds[i];
    }

    // The wider tolerance allows for float rounding as the value is normalised, saved and
    // converted back.
    EXPECT_NEAR (valueOf (processor, "distance"), 432.1f, 1e-3f);
}
