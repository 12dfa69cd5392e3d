#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The framework's alert window as the editor shows its questions and warnings: a dialog of the editor that
    caused it (kept above that editor only), opened near it and clear of its display window, its icon drawn
    whole inside the box, its title shown once (in the title bar the window system draws, not again in the body),
    its text fields drawn as boxes and the first of them holding the keyboard focus. Create it with new and enter its modal state
    with deleteWhenDismissed; hand it to a WindowRegistry so that it cannot outlive the plug-in. */
class EditorAlertWindow : public juce::AlertWindow
{
public:
    /** anchor: a component of the editor that caused the window (it is centred over that editor). */
    EditorAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                       juce::Component* anchor);
    ~EditorAlertWindow() override;

    /** The button with this text, or nullptr. */
    juce::TextButton* buttonWithText (const juce::String& text) const;

    int getDesktopWindowStyleFlags() const override;
    void setVisible (bool shouldBeVisible) override;
    void visibilityChanged() override;

    /** A message with one "OK" button, shown at once without blocking. */
    static EditorAlertWindow* showMessage (juce::MessageBoxIconType icon, const juce::String& title,
                                           const juce::String& message, juce::Component* anchor);

    /** A question with a button that does it and "Cancel", shown at once without blocking. The answer
        (true for the first button) reaches onAnswer on the message thread; closing the window by other
        means answers false. */
    static EditorAlertWindow* ask (const juce::String& title, const juce::String& question, const juce::String& doButton,
                                   juce::Component* anchor, std::function<void (bool)> onAnswer);

    /** The text of the body: the message without the title. */
    const juce::String& getMessageText() const noexcept { return messageText; }

    /** Draws the warning and information icons inside the box rather than cut by its corner, and the body
        without the title that the framework lays out above the message. */
    class Style : public juce::LookAndFeel_V4
    {
    public:
        void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                           juce::TextLayout& textLayout) override;
        juce::Font getAlertWindowTitleFont() override;
        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
        void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

        /** Where the icon is drawn in a box of the given size. */
        static juce::Rectangle<int> iconArea (juce::Rectangle<int> boxBounds);
    };

private:
    juce::Component* findFirstTextField() const;

    Style style;
    juce::String messageText;
    juce::Component::SafePointer<juce::Component> editorAnchor;
    bool placed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorAlertWindow)
};
