#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** What a knob tells its users: its name, its unit and what it does to the sound. */
struct KnobDescription
{
    juce::String name; ///< "Temperature": the accessible title
    juce::String unit; ///< as written after the range, e.g. "°C"
    juce::StringArray unitSpellings; ///< what typed values may carry after the number
    double keyStep = 1.0; ///< what an arrow key changes; Shift gives a tenth
    juce::String explanation; ///< one line for the tooltip
};

/** Makes one plain juce::Slider usable from the keyboard, by screen readers, with fine
    mouse control and with the host's parameter menu, through the slider's listener
    interfaces only, so that the slider and its attachment keep working as they are.

    - Title, description, help and tooltip for accessibility clients and hovering.
    - Keys while the knob has the focus: Tab and Shift-Tab (to the next and previous
      knob in their explicit focus order), arrows (Shift: a tenth), Page Up/Down (a tenth
      of the range), Home/End, Enter (type a value), Delete/Backspace (default). Each
      change is one gesture, as a drag is.
    - Wheel, and drags with Shift, Ctrl or Cmd ten times finer.
    - Typed values with their unit; text that is no value leaves the knob as it was.
    - Right-click (Ctrl-click on macOS): the host's menu for the parameter, or a small
      one of our own where the host has none.

    Create it after the slider's attachment (it replaces the attachment's text parser)
    and destroy it before the slider.
*/
class KnobControl : private juce::KeyListener,
                    private juce::MouseListener,
                    private juce::FocusChangeListener
{
public:
    KnobControl (juce::AudioProcessorEditor& editor,
                 juce::Slider& slider,
                 juce::RangedAudioParameter& parameter,
                 KnobDescription description,
                 int focusOrder);
    ~KnobControl() override;

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    void globalFocusChanged (juce::Component* focusedComponent) override;

    /** Moves the knob to a value as one host gesture; nothing if it is already there. */
    void changeTo (double newValue);
    double defaultValue() const;
    void openValueForTyping();
    bool moveFocusToKnob (int offset);
    void showMenu (const juce::MouseEvent& e);

    /** Ten times finer drags, or back to the slider's own sensitivity. */
    void setFineDrag (bool fine);

    static bool isFineModifier (juce::ModifierKeys mods);

    /** Sees the wheel over the knob while a value box is open for typing: the box is
        modal then, and the framework gives the knob no mouse events. */
    struct WheelWhileTyping : juce::MouseListener
    {
        explicit WheelWhileTyping (KnobControl& o) : owner (o) {}
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
        KnobControl& owner;
    };

    juce::AudioProcessorEditor& editor;
    juce::Slider& slider;
    juce::RangedAudioParameter& parameter;
    const KnobDescription description;
    const double coarseDragSensitivity;
    bool fineDrag = false;
    bool menuClick = false;
    bool hadFocus = false;
    WheelWhileTyping wheelWhileTyping { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobControl)
};
