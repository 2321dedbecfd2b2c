#include "AirfadeAudioProcessor.h"
#include "AirfadeAudioProcessorEditor.h"
#include "TestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The knobs as users reach them: screen readers through the accessibility handlers,
// keys, wheel and mouse through the window's peer as the system delivers them, and
// the host through the processor's listener (gestures and values).

namespace
{
const char* const ids[] = { "temperature", "humidity", "pressure", "distance" };
const char* const titles[] = { "Temperature", "Humidity", "Pressure", "Distance" };

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

/** What the host hears from the processor: gestures and values, as "begin 2",
    "value 2", "end 2" with the parameter's index. */
class RecordingHost : public juce::AudioProcessorListener
{
public:
    std::vector<std::string> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add ("value", index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("end", index); }

    /** The events with repeated values of one parameter folded into one. */
    std::vector<std::string> folded() const
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (out.empty() || out.back() != e || e.rfind ("value", 0) != 0)
                out.push_back (e);
        return out;
    }

private:
    void add (const char* what, int index) { events.push_back (std::string (what) + " " + std::to_string (index)); }
};

/** A host context that offers a menu for every parameter and records what was asked. */
class RecordingHostContext : public juce::AudioProcessorEditorHostContext
{
public:
    mutable std::vector<const juce::AudioProcessorParameter*> asked;
    mutable std::vector<juce::Point<int>> shownAt;

    std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter* p) const override
    {
        asked.push_back (p);

        struct Menu : juce::HostProvidedContextMenu
        {
            explicit Menu (const RecordingHostContext& c) : context (c) {}
            juce::PopupMenu getEquivalentPopupMenu() const override { return {}; }
            void showNativeMenu (juce::Point<int> pos) const override { context.shownAt.push_back (pos); }
            const RecordingHostContext& context;
        };

        return std::make_unique<Menu> (*this);
    }
};

class HostedEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.addListener (&host);
        editor = std::make_unique<AirfadeAudioProcessorEditor> (processor);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr);

        for (auto* child : editor->getChildren())
            if (auto* s = dynamic_cast<juce::Slider*> (child))
                knobs.push_back (s);

        std::sort (knobs.begin(), knobs.end(), [] (auto* a, auto* b)
                   { return a->getBoundsInParent().getX() < b->getBoundsInParent().getX(); });
        ASSERT_EQ (knobs.size(), 4u);
    }

    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
        TestHelpers::deliverPendingMessages();
        processor.removeListener (&host);
    }

    juce::ComponentPeer& peer() { return *editor->getPeer(); }
    juce::RangedAudioParameter& param (size_t i) { return *processor.apvts.getParameter (ids[i]); }
    float value (size_t i) { return processor.apvts.getRawParameterValue (ids[i])->load(); }
    int indexOf (size_t i) { return param (i).getParameterIndex(); }

    void setValue (size_t i, float v)
    {
        param (i).setValueNotifyingHost (param (i).convertTo0to1 (v));
        host.events.clear();
    }

    std::vector<std::string> oneGesture (size_t i)
    {
        const auto n = std::to_string (indexOf (i));
        return { "begin " + n, "value " + n, "end " + n };
    }

    /** Where the middle of a knob is in the window. */
    juce::Point<float> centreOf (size_t i)
    {
        return editor->getLocalPoint (knobs[i], juce::Point<float> (75.0f, 45.0f));
    }

    /** A mouse event as the system delivers it: the keys held are the system's
        current modifiers, the buttons come with the event. */
    void mouse (juce::Point<float> at, juce::ModifierKeys mods)
    {
        time += 20;
        juce::ModifierKeys::currentModifiers = mods;
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    /** A press, a vertical drag in steps and a release, with the modifiers held. */
    void drag (size_t i, float dy, juce::ModifierKeys keys = {}, int steps = 10)
    {
        time += 1000; // never a double-click
        const auto start = centreOf (i);
        const auto down = keys.withFlags (juce::ModifierKeys::leftButtonModifier);
        mouse (start, keys);
        mouse (start, down);
        for (int s = 1; s <= steps; ++s)
            mouse (start + juce::Point<float> (0.0f, dy * (float) s / (float) steps), down);
        mouse (start + juce::Point<float> (0.0f, dy), keys);
    }

    void click (size_t i, juce::ModifierKeys buttonAndKeys)
    {
        time += 1000;
        mouse (centreOf (i), buttonAndKeys.withoutMouseButtons());
        mouse (centreOf (i), buttonAndKeys);
        mouse (centreOf (i), buttonAndKeys.withoutMouseButtons());
    }

    /** A wheel turn over a knob; the modifiers are what the system reports held. */
    void wheel (size_t i, float deltaY, juce::ModifierKeys keys = {})
    {
        juce::ModifierKeys::currentModifiers = keys;
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        time += 50;
        peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, centreOf (i), time, w);
        juce::ModifierKeys::currentModifiers = {};
    }

    bool press (int keyCode, juce::ModifierKeys mods = {})
    {
        return peer().handleKeyPress (juce::KeyPress (keyCode, mods, 0));
    }

    AirfadeAudioProcessor processor;
    RecordingHost host;
    std::unique_ptr<AirfadeAudioProcessorEditor> editor;
    std::vector<juce::Slider*> knobs;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace

TEST_F (HostedEditor, ScreenReadersFindTheEditorAndFourNamedDescribedKnobsInScreenOrder)
{
    auto* window = editor->getAccessibilityHandler();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Mistwright");

    // The reading order of the window's accessible children: the four knobs, left to
    // right, and nothing else (the value boxes are part of their knobs).
    std::vector<juce::String> children;
    for (auto* child : window->getChildren())
        children.push_back (child->getTitle());
    EXPECT_EQ (children, (std::vector<juce::String> { "Temperature", "Humidity", "Pressure", "Distance" }));

    const juce::String ranges[] = { utf8 ("from -50 to 50 \xc2\xb0"
                                          "C"),
                                    "from 0 to 100 %",
                                    "from 0.5 to 2 atmospheres",
                                    "from 0 to 1000 meters" };
    const juce::String values[] = { utf8 ("20.00\xc2\xb0"
                                          "C"),
                                    "50.00%",
                                    "1.00 atmospheres",
                                    "1.0 meters" };

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (ids[i]);
        auto* h = knobs[i]->getAccessibilityHandler();
        ASSERT_NE (h, nullptr);
        EXPECT_EQ (h->getRole(), juce::AccessibilityRole::slider);
        EXPECT_EQ (h->getTitle(), titles[i]);
        EXPECT_TRUE (h->getDescription().contains (ranges[i])) << h->getDescription();
        EXPECT_TRUE (h->getHelp().startsWith (juce::String (titles[i]) + ", " + ranges[i])) << h->getHelp();
        EXPECT_GT (h->getHelp().fromFirstOccurrenceOf ("\n", false, false).length(), 20) << "a line on the sound";

        auto* v = h->getValueInterface();
        ASSERT_NE (v, nullptr);
        EXPECT_FALSE (v->isReadOnly());
        EXPECT_EQ (v->getCurrentValueAsString(), values[i]);

        for (auto* child : knobs[i]->getChildren())
            EXPECT_EQ (child->getAccessibilityHandler(), nullptr) << "a second accessible element in the knob";
    }
}

TEST_F (HostedEditor, AScreenReaderSetsEachKnobAsOneHostGesture)
{
    const char* typed[] = { "-5 C", "80 %", "0.9 atm", "120 m" };
    const float expected[] = { -5.0f, 80.0f, 0.9f, 120.0f };

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (ids[i]);
        auto* v = knobs[i]->getAccessibilityHandler()->getValueInterface();

        host.events.clear();
        v->setValueAsString (typed[i]);
        EXPECT_NEAR (value (i), expected[i], 1e-4f);
        EXPECT_EQ (host.folded(), oneGesture (i));

        host.events.clear();
        const auto range = v->getRange();
        v->setValue (range.getMinimumValue());
        EXPECT_NEAR (value (i), range.getMinimumValue(), 1e-4);
        EXPECT_EQ (host.folded(), oneGesture (i));
    }
}

TEST_F (HostedEditor, EachKeyChangesTheFocusedKnobAsOneGesture)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    struct Row
    {
        size_t knob;
        float from;
        int key;
        juce::ModifierKeys mods;
        float to;
    };

    const Row rows[] = {
        { 0, 20.0f, juce::KeyPress::upKey, {}, 21.0f },
        { 0, 20.0f, juce::KeyPress::rightKey, {}, 21.0f },
        { 0, 20.0f, juce::KeyPress::downKey, {}, 19.0f },
        { 0, 20.0f, juce::KeyPress::leftKey, {}, 19.0f },
        { 0, 20.0f, juce::KeyPress::upKey, shift, 20.1f },
        { 0, 20.0f, juce::KeyPress::pageUpKey, {}, 30.0f },
        { 0, 20.0f, juce::KeyPress::pageDownKey, {}, 10.0f },
        { 0, 20.0f, juce::KeyPress::homeKey, {}, -50.0f },
        { 0, 20.0f, juce::KeyPress::endKey, {}, 50.0f },
        { 0, 35.0f, juce::KeyPress::deleteKey, {}, 20.0f },
        { 0, 35.0f, juce::KeyPress::backspaceKey, {}, 20.0f },
        { 1, 50.0f, juce::KeyPress::downKey, shift, 49.9f },
        { 1, 50.0f, juce::KeyPress::pageUpKey, {}, 60.0f },
        { 1, 99.5f, juce::KeyPress::upKey, {}, 100.0f }, // stops at the end
        { 2, 1.0f, juce::KeyPress::upKey, {}, 1.1f },
        { 2, 1.0f, juce::KeyPress::downKey, shift, 0.99f },
        { 2, 1.0f, juce::KeyPress::pageUpKey, {}, 1.15f },
        { 2, 1.5f, juce::KeyPress::deleteKey, {}, 1.0f },
        { 3, 1.0f, juce::KeyPress::upKey, {}, 2.0f },
        { 3, 1.0f, juce::KeyPress::upKey, shift, 1.1f },
        { 3, 1.0f, juce::KeyPress::pageUpKey, {}, 101.0f },
        { 3, 1.0f, juce::KeyPress::endKey, {}, 1000.0f },
        { 3, 500.0f, juce::KeyPress::homeKey, {}, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (ids[row.knob]) + " from " + std::to_string (row.from) + " key "
                      + juce::KeyPress (row.key, row.mods, 0).getTextDescription().toStdString());
        setValue (row.knob, row.from);
        knobs[row.knob]->grabKeyboardFocus();
        ASSERT_TRUE (knobs[row.knob]->hasKeyboardFocus (false));

        EXPECT_TRUE (press (row.key, row.mods));
        EXPECT_NEAR (value (row.knob), row.to, 1e-4f);
        EXPECT_EQ (host.events, oneGesture (row.knob));
    }

    // At an end, or with a modifier that belongs to the host's shortcuts: no change
    // and no gesture.
    setValue (3, 1000.0f);
    knobs[3]->grabKeyboardFocus();
    press (juce::KeyPress::endKey);
    press (juce::KeyPress::upKey);
    press (juce::KeyPress::upKey, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    press (juce::KeyPress::upKey, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_EQ (value (3), 1000.0f);
    EXPECT_TRUE (host.events.empty());
}

TEST_F (HostedEditor, ClickFocusesAKnobAndTabMovesLeftToRight)
{
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);

    click (0, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (knobs[0]->hasKeyboardFocus (false));

    for (size_t i = 1; i < 4; ++i)
    {
        EXPECT_TRUE (press (juce::KeyPress::tabKey));
        EXPECT_TRUE (knobs[i]->hasKeyboardFocus (false)) << "Tab to " << ids[i];
    }

    // Round at the ends.
    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    EXPECT_TRUE (knobs[0]->hasKeyboardFocus (false));
    EXPECT_TRUE (press (juce::KeyPress::tabKey, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)));
    EXPECT_TRUE (knobs[3]->hasKeyboardFocus (false));

    for (size_t i = 3; i-- > 0;)
    {
        EXPECT_TRUE (press (juce::KeyPress::tabKey, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)));
        EXPECT_TRUE (knobs[i]->hasKeyboardFocus (false)) << "Shift-Tab to " << ids[i];
    }

    // The focus mark: the focused knob is drawn differently, and not after it lost
    // the focus again.
    const auto area = knobs[0]->getBoundsInParent();
    const auto focused = editor->createComponentSnapshot (area, true, 1.0f);
    knobs[1]->grabKeyboardFocus();
    const auto unfocused = editor->createComponentSnapshot (area, true, 1.0f);
    int differing = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            differing += focused.getPixelAt (x, y) != unfocused.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 30);
}

TEST_F (HostedEditor, EnterOpensTheValueForTypingAndTheKeysWorkAfterwards)
{
    setValue (3, 1.0f);
    knobs[3]->grabKeyboardFocus();
    EXPECT_TRUE (press (juce::KeyPress::returnKey));

    auto* box = dynamic_cast<juce::Label*> (knobs[3]->getChildComponent (0));
    ASSERT_NE (box, nullptr);
    auto* typing = box->getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    EXPECT_TRUE (typing->hasKeyboardFocus (false));

    // Keys go to the text while it is typed.
    typing->setText ("120m", false);
    press (juce::KeyPress::homeKey);
    EXPECT_EQ (value (3), 1.0f);

    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    TestHelpers::deliverPendingMessages(); // the text editor reports Return by a message
    EXPECT_EQ (box->getCurrentTextEditor(), nullptr);
    EXPECT_NEAR (value (3), 120.0f, 1e-4f);
    EXPECT_EQ (host.events, oneGesture (3));

    // The knob has the keys again.
    host.events.clear();
    EXPECT_TRUE (knobs[3]->hasKeyboardFocus (false));
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_NEAR (value (3), 121.0f, 1e-4f);
    EXPECT_EQ (host.events, oneGesture (3));
}

TEST_F (HostedEditor, TypedValuesAreReadWithTheirUnitsOrRefused)
{
    struct Row
    {
        size_t knob;
        const char* typed;
        float expected; // the value before (20, 50, 1, 1) when refused
    };

    const Row rows[] = {
        { 3, "120 m", 120.0f },
        { 3, "120m", 120.0f },
        { 3, "120 meters", 120.0f },
        { 3, "12.5 Metres", 12.5f },
        { 3, "2500 m", 1000.0f }, // clamped to the range
        { 3, "5 kg", 1.0f },
        { 3, "abc", 1.0f },
        { 3, "", 1.0f },
        { 3, "m", 1.0f },
        { 3, "120 atm", 1.0f }, // another knob's unit
        { 3, "1e3", 1.0f },
        { 0, "-5 \xc2\xb0"
             "C",
          -5.0f },
        { 0, "-5C", -5.0f },
        { 0, "-5 c", -5.0f },
        { 0, "\xe2\x88\x92"
             "7.5",
          -7.5f },
        { 0, "-80", -50.0f },
        { 0, "hot", 20.0f },
        { 1, "80 %", 80.0f },
        { 1, "80%", 80.0f },
        { 1, "80", 80.0f },
        { 1, "80 m", 50.0f },
        { 2, "0.9 atm", 0.9f },
        { 2, ".9", 0.9f },
        { 2, "1,5", 1.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (ids[row.knob]) + " \"" + row.typed + "\"");
        const float before[] = { 20.0f, 50.0f, 1.0f, 1.0f };
        setValue (row.knob, before[row.knob]);

        // Typed into the value box and confirmed with Return.
        knobs[row.knob]->grabKeyboardFocus();
        press (juce::KeyPress::returnKey);
        auto* box = dynamic_cast<juce::Label*> (knobs[row.knob]->getChildComponent (0));
        ASSERT_NE (box, nullptr);
        ASSERT_NE (box->getCurrentTextEditor(), nullptr);
        box->getCurrentTextEditor()->setText (utf8 (row.typed), false);
        press (juce::KeyPress::returnKey);
        TestHelpers::deliverPendingMessages();

        EXPECT_NEAR (value (row.knob), row.expected, 1e-4f);
        EXPECT_EQ (box->getText(), knobs[row.knob]->getTextFromValue (knobs[row.knob]->getValue())) << "the box shows the knob's value";

        if (juce::approximatelyEqual (row.expected, before[row.knob]))
            EXPECT_TRUE (host.events.empty());
        else
            EXPECT_EQ (host.events, oneGesture (row.knob));
    }
}

TEST_F (HostedEditor, WheelStepsAndFineWheelAndDrag)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);

    // One notch (0.2) moves a hundredth of the range; Shift or Ctrl a thousandth.
    setValue (3, 500.0f);
    wheel (3, 0.2f);
    EXPECT_NEAR (value (3), 510.0f, 1e-3f);
    EXPECT_EQ (host.events, oneGesture (3));
    host.events.clear();
    wheel (3, -0.2f, shift);
    EXPECT_NEAR (value (3), 509.0f, 1e-3f);
    EXPECT_EQ (host.events, oneGesture (3));
    wheel (3, -0.2f, ctrl);
    EXPECT_NEAR (value (3), 508.0f, 1e-3f);

    // A tiny smooth-scroll delta still moves one of the parameter's steps.
    setValue (3, 500.0f);
    wheel (3, 0.0001f);
    EXPECT_NEAR (value (3), 500.1f, 1e-3f);

    // Dragging 40 pixels up, then the same with Shift held: a tenth of the change, as
    // one gesture each.
    setValue (1, 50.0f);
    drag (1, -40.0f);
    const auto coarse = value (1) - 50.0f;
    EXPECT_GT (coarse, 5.0f);
    EXPECT_EQ (host.folded(), oneGesture (1));

    for (const auto mods : { shift, ctrl })
    {
        setValue (1, 50.0f);
        drag (1, -40.0f, mods);
        EXPECT_NEAR (value (1) - 50.0f, coarse / 10.0f, 0.02f);
        EXPECT_EQ (host.folded(), oneGesture (1));
    }

    // Double-click returns to the default.
    setValue (1, 70.0f);
    time += 1000;
    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    mouse (centreOf (1), {});
    for (int i = 0; i < 2; ++i)
    {
        mouse (centreOf (1), down);
        mouse (centreOf (1), {});
    }
    EXPECT_NEAR (value (1), 50.0f, 1e-4f);
}

TEST_F (HostedEditor, WheelAndDragKeepWorkingAfterKeys)
{
    // Shift-Tab and a few keys, then the wheel and a drag without any key held.
    click (0, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    press (juce::KeyPress::tabKey);
    press (juce::KeyPress::tabKey, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    press (juce::KeyPress::upKey, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::pageUpKey);

    setValue (0, 20.0f);
    wheel (0, 0.2f);
    EXPECT_NEAR (value (0), 21.0f, 1e-4f);
    drag (0, -25.0f);
    EXPECT_GT (value (0), 25.0f);

    // A click on a value opens it for typing, a modal state in which no knob hears the
    // wheel. Shift-Tab takes the typed value and goes to the previous knob, not into
    // its value box; the keys and the wheel work on.
    setValue (1, 50.0f);
    time += 1000;
    const auto onValue = editor->getLocalPoint (knobs[1], juce::Point<float> (75.0f, 100.0f));
    mouse (onValue, {});
    mouse (onValue, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    mouse (onValue, {});
    auto* box = dynamic_cast<juce::Label*> (knobs[1]->getChildComponent (0));
    ASSERT_NE (box, nullptr);
    ASSERT_NE (box->getCurrentTextEditor(), nullptr);
    box->getCurrentTextEditor()->setText ("60", false);

    EXPECT_TRUE (press (juce::KeyPress::tabKey, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_NEAR (value (1), 60.0f, 1e-4f);
    EXPECT_TRUE (knobs[0]->hasKeyboardFocus (false));
    EXPECT_EQ (dynamic_cast<juce::Label*> (knobs[0]->getChildComponent (0))->getCurrentTextEditor(), nullptr);

    setValue (0, 20.0f);
    press (juce::KeyPress::upKey);
    press (juce::KeyPress::upKey);
    EXPECT_NEAR (value (0), 22.0f, 1e-4f);
    wheel (1, 0.2f);
    EXPECT_NEAR (value (1), 61.0f, 1e-4f);

    // The wheel over a knob while a value is open: the value is taken, the box
    // closes, and the knob turns.
    time += 1000;
    mouse (onValue, {});
    mouse (onValue, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    mouse (onValue, {});
    ASSERT_NE (box->getCurrentTextEditor(), nullptr);
    box->getCurrentTextEditor()->setText ("70", false);
    setValue (3, 1.0f);
    wheel (3, 0.2f);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_NEAR (value (1), 70.0f, 1e-4f);
    EXPECT_NEAR (value (3), 11.0f, 1e-4f);
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin " + std::to_string (indexOf (1)), "value " + std::to_string (indexOf (1)), "end " + std::to_string (indexOf (1)), "begin " + std::to_string (indexOf (3)), "value " + std::to_string (indexOf (3)), "end " + std::to_string (indexOf (3)) }));
}

TEST_F (HostedEditor, RightClickAsksTheHostForThePreciseParametersMenu)
{
    RecordingHostContext context;
    editor->setHostContext (&context);

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    for (size_t i = 0; i < 4; ++i)
        click (i, right);

    ASSERT_EQ (context.asked.size(), 4u);
    ASSERT_EQ (context.shownAt.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (context.asked[i], &param (i)) << ids[i];
        EXPECT_EQ (context.shownAt[i], centreOf (i).roundToInt()) << "at the mouse, in the editor's coordinates";
    }

    // No menu of our own on top of the host's.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    editor->setHostContext (nullptr);
}

TEST_F (HostedEditor, WithoutAHostMenuOurOwnResetsAndOpensTheValue)
{
    // A menu closes itself at once when its process is not in front (the user went to
    // another program); the editor's window is in front when a user right-clicks it.
    editor->toFront (true);
    ASSERT_TRUE (juce::Process::isForegroundProcess());

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    /** The open menu's items, found and pressed as a screen reader does. */
    const auto menuItem = [] (const juce::String& title) -> juce::AccessibilityHandler*
    {
        // In every window on the desktop: the menu is one of them.
        std::vector<juce::AccessibilityHandler*> pending;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* h = desktop.getComponent (i)->getAccessibilityHandler())
                pending.push_back (h);

        while (! pending.empty())
        {
            auto* h = pending.back();
            pending.pop_back();
            if (h->getRole() == juce::AccessibilityRole::menuItem && h->getTitle() == title)
                return h;
            for (auto* c : h->getChildren())
                pending.push_back (c);
        }
        return nullptr;
    };

    setValue (2, 1.7f);
    click (2, right);
    TestHelpers::deliverPendingMessages();

    auto* reset = menuItem ("Reset to default");
    ASSERT_NE (reset, nullptr);
    EXPECT_NE (menuItem (utf8 ("Enter value\xe2\x80\xa6")), nullptr);
    host.events.clear();
    ASSERT_TRUE (reset->getActions().invoke (juce::AccessibilityActionType::press));
    TestHelpers::deliverPendingMessages();
    EXPECT_NEAR (value (2), 1.0f, 1e-4f);
    EXPECT_EQ (host.events, oneGesture (2));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    click (3, right);
    TestHelpers::deliverPendingMessages();
    auto* enter = menuItem (utf8 ("Enter value\xe2\x80\xa6"));
    ASSERT_NE (enter, nullptr);
    ASSERT_TRUE (enter->getActions().invoke (juce::AccessibilityActionType::press));
    TestHelpers::deliverPendingMessages();
    auto* box = dynamic_cast<juce::Label*> (knobs[3]->getChildComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->isBeingEdited());
}
