#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The framework's alert window as the editor shows its questions and warnings: opened centred over the
    editor that caused it, its icon drawn whole inside the box. Create it with new and enter its modal state
    with deleteWhenDismissed; hand it to a WindowRegistry so that it cannot outlive the plug-in. */
class EditorAlertWindow : public juce::AlertWindow
{
public:
    /** anchor: a component of the editor that caused the window (it is centred over that editor). */
    EditorAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                       juce::Component* anchor);
    ~EditorAlertWindow() override;

    /** A message with one "OK" button, shown at once without blocking. */
    static EditorAlertWindow* showMessage (juce::MessageBoxIconType icon, const juce::String& title,
                                           const juce::String& message, juce::Component* anchor);

    /** A question with a button that does it and "Cancel", shown at once without blocking. The answer
        (true for the first button) reaches onAnswer on the message thread; closing the window by other
        means answers false. */
    static EditorAlertWindow* ask (const juce::String& title, const juce::String& question, const juce::String& doButton,
                                   juce::Component* anchor, std::function<void (bool)> onAnswer);

    /** Draws the warning and information icons inside the box rather than cut by its corner. */
    class Style : public juce::LookAndFeel_V4
    {
    public:
        void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                           juce::TextLayout& textLayout) override;

        /** Where the icon is drawn in a box of the given size. */
        static juce::Rectangle<int> iconArea (juce::Rectangle<int> boxBounds);
    };

private:
    Style style;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorAlertWindow)
};
