#include "KnobControl.h"

#include "KnobValueText.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
juce::String numberText (double value)
{
    return juce::String (value, 0, false);
}

juce::Label* textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

// The wheel moves this share of the range per unit of wheel delta; one notch of a
// mouse wheel is about 0.2 units on Linux and 0.47 on Windows.
constexpr double wheelShare = 0.05;
constexpr double fineFactor = 10.0;
} // namespace

KnobControl::KnobControl (juce::AudioProcessorEditor& editorToUse,
                          juce::Slider& sliderToControl,
                          juce::RangedAudioParameter& parameterOfSlider,
                          KnobDescription descriptionToUse,
                          int focusOrder)
    : editor (editorToUse),
      slider (sliderToControl),
      parameter (parameterOfSlider),
      description (std::move (descriptionToUse)),
      coarseDragSensitivity (slider.getMouseDragSensitivity())
{
    const auto range = juce::String ("from ") + numberText (slider.getMinimum()) + " to "
                       + numberText (slider.getMaximum()) + " " + description.unit;

    slider.setTitle (description.name);
    slider.setDescription (description.name + ", " + range);
    slider.setHelpText (description.explanation);
    slider.setTooltip (description.name + ", " + range + ".\n" + description.explanation);

    if (auto* box = textBoxOf (slider))
    {
        box->setTooltip (slider.getTooltip());

        // Tab goes from knob to knob. An editable box would take the focus on the way
        // and open for typing (a modal state, in which the wheel reaches no knob).
        box->setWantsKeyboardFocus (false);
    }

    slider.setWantsKeyboardFocus (true);
    slider.setMouseClickGrabsKeyboardFocus (true);
    slider.setExplicitFocusOrder (focusOrder);

    // Ctrl no longer switches the drag to JUCE's velocity mode: with Shift and Cmd it
    // makes the drag finer (see mouseDown). The wheel is handled here, in steps that a
    // fine modifier makes ten times smaller.
    slider.setVelocityModeParameters (1.0, 1, 0.0, false);
    slider.setScrollWheelEnabled (false);
    slider.setDoubleClickReturnValue (true, defaultValue());

    slider.valueFromTextFunction = [this] (const juce::String& text)
    {
        if (const auto value = KnobValueText::parse (text, description.unitSpellings))
            return *value;

        return slider.getValue();
    };

    slider.addKeyListener (this);
    slider.addMouseListener (this, false);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    juce::Desktop::getInstance().addGlobalMouseListener (&wheelWhileTyping);
}

KnobControl::~KnobControl()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (&wheelWhileTyping);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    slider.removeMouseListener (this);
    slider.removeKeyListener (this);
    slider.valueFromTextFunction = nullptr;
}

double KnobControl::defaultValue() const
{
    return (double) parameter.convertFrom0to1 (parameter.getDefaultValue());
}

bool KnobControl::isFineModifier (juce::ModifierKeys mods)
{
    return mods.isShiftDown() || mods.isCtrlDown() || mods.isCommandDown();
}

void KnobControl::changeTo (double newValue)
{
    const juce::NormalisableRange<double> range (slider.getMinimum(), slider.getMaximum(), slider.getInterval());
    const auto snapped = range.snapToLegalValue (juce::jlimit (range.start, range.end, newValue));

    if (juce::approximatelyEqual (snapped, slider.getValue()))
        return;

    const juce::Slider::ScopedDragNotification gesture (slider);
    slider.setValue (snapped, juce::sendNotificationSync);
}

void KnobControl::openValueForTyping()
{
    if (auto* box = textBoxOf (slider))
    {
        // Back to the knob when the typing ends, so that the keys go on working.
        box->onEditorHide = [knob = juce::Component::SafePointer<juce::Slider> (&slider)]
        {
            if (knob != nullptr && knob->isShowing())
                knob->grabKeyboardFocus();
        };
    }

    slider.showTextBox();
}

bool KnobControl::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    const auto isTab = key.getKeyCode() == juce::KeyPress::tabKey
                       && ! (mods.isCtrlDown() || mods.isCommandDown() || mods.isAltDown());

    // Keys typed into the knob's own value box are the box's, but for Tab: it takes
    // the value and goes on to the next knob. An open box is modal and would leave
    // the wheel and the other knobs without events.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && slider.isParentOf (focused))
    {
        if (! isTab)
            return false;

        if (auto* box = textBoxOf (slider))
            box->hideEditor (false);
    }

    if (isTab)
        return moveFocusToKnob (mods.isShiftDown() ? -1 : 1);

    if (! slider.isEnabled() || mods.isCtrlDown() || mods.isCommandDown() || mods.isAltDown())
        return false;

    const auto code = key.getKeyCode();
    const auto step = mods.isShiftDown() ? juce::jmax (description.keyStep / fineFactor, slider.getInterval())
                                         : description.keyStep;
    const auto page = (slider.getMaximum() - slider.getMinimum()) / 10.0;
    const auto value = slider.getValue();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        changeTo (value + step);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        changeTo (value - step);
    else if (code == juce::KeyPress::pageUpKey)
        changeTo (value + page);
    else if (code == juce::KeyPress::pageDownKey)
        changeTo (value - page);
    else if (code == juce::KeyPress::homeKey)
        changeTo (slider.getMinimum());
    else if (code == juce::KeyPress::endKey)
        changeTo (slider.getMaximum());
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        changeTo (defaultValue());
    else if (code == juce::KeyPress::returnKey)
        openValueForTyping();
    else
        return false;

    return true;
}

bool KnobControl::moveFocusToKnob (int offset)
{
    // From knob to knob in their focus order, round at the ends; the framework's own
    // traversal would stop at each editable value box on the way.
    auto* parent = slider.getParentComponent();
    if (parent == nullptr)
        return false;

    std::vector<juce::Component*> knobs;
    for (auto* child : parent->getChildren())
        if (dynamic_cast<juce::Slider*> (child) != nullptr && child->getExplicitFocusOrder() > 0 && child->isShowing())
            knobs.push_back (child);

    std::sort (knobs.begin(), knobs.end(), [] (auto* a, auto* b)
               { return a->getExplicitFocusOrder() < b->getExplicitFocusOrder(); });

    const auto here = std::find (knobs.begin(), knobs.end(), &slider);
    if (here == knobs.end())
        return false;

    const auto count = (int) knobs.size();
    const auto next = ((int) std::distance (knobs.begin(), here) + offset + count) % count;
    knobs[(size_t) next]->grabKeyboardFocus();
    return true;
}

void KnobControl::mouseDown (const juce::MouseEvent& e)
{
    menuClick = e.mods.isPopupMenu();

    // The slider has taken the press already; its drag measures from here with the
    // sensitivity set now.
    setFineDrag (isFineModifier (e.mods));
}

void KnobControl::setFineDrag (bool fine)
{
    fineDrag = fine;
    slider.setMouseDragSensitivity (juce::roundToInt (coarseDragSensitivity * (fine ? fineFactor : 1.0)));
}

void KnobControl::mouseDrag (const juce::MouseEvent& e)
{
    if (menuClick || isFineModifier (e.mods) == fineDrag)
        return;

    // Shift pressed or let go during the drag: the slider measures the drag from
    // where it started, so it starts again from here with the other sensitivity
    // rather than jump (the host sees the gesture end and a new one begin).
    setFineDrag (! fineDrag);
    slider.mouseDown (e);
}

void KnobControl::mouseUp (const juce::MouseEvent& e)
{
    setFineDrag (false);

    if (std::exchange (menuClick, false))
        showMenu (e);
}

void KnobControl::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! slider.isEnabled() || e.mods.isAnyMouseButtonDown())
        return;

    auto amount = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;

    if (wheel.isReversed)
        amount = -amount;

    if (juce::exactlyEqual (amount, 0.0f))
        return;

    const auto share = wheelShare / (isFineModifier (e.mods) ? fineFactor : 1.0);
    auto delta = (double) amount * share * (slider.getMaximum() - slider.getMinimum());

    // At least one of the parameter's steps, so that small wheel deltas still move it.
    if (std::abs (delta) < slider.getInterval())
        delta = delta < 0.0 ? -slider.getInterval() : slider.getInterval();

    changeTo (slider.getValue() + delta);
}

void KnobControl::WheelWhileTyping::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto& knob = owner.slider;

    if (e.eventComponent != &knob && ! knob.isParentOf (e.eventComponent))
        return;

    // Only when the wheel was held back from the knob by a knob's open value box: the
    // box takes what was typed and closes, and the wheel turns the knob.
    auto* box = dynamic_cast<juce::Label*> (juce::Component::getCurrentlyModalComponent());

    if (box == nullptr || dynamic_cast<juce::Slider*> (box->getParentComponent()) == nullptr
        || ! knob.isCurrentlyBlockedByAnotherModalComponent())
        return;

    box->hideEditor (false);
    owner.mouseWheelMove (e.getEventRelativeTo (&knob), wheel);
}

void KnobControl::showMenu (const juce::MouseEvent& e)
{
    if (auto* context = editor.getHostContext())
    {
        if (auto menu = context->getContextMenuForParameter (&parameter))
        {
            menu->showNativeMenu (e.getEventRelativeTo (&editor).getPosition());
            return;
        }
    }

    juce::PopupMenu menu;
    menu.addItem ("Reset to default", [this]
                  { changeTo (defaultValue()); });
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Enter value\xe2\x80\xa6")), [this]
                  { openValueForTyping(); });

    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (&slider)
                            .withTargetScreenArea (juce::Rectangle<int> (1, 1).withPosition (e.getScreenPosition()))
                            .withDeletionCheck (slider));
}

void KnobControl::globalFocusChanged (juce::Component*)
{
    // The focus mark is drawn with the knob.
    const auto hasFocus = slider.hasKeyboardFocus (false);

    if (std::exchange (hadFocus, hasFocus) != hasFocus)
        slider.repaint();
}
