#include "plugin/editor/EditorAlertWindow.h"
#include "plugin/editor/DialogOwner.h"
#include "plugin/editor/DialogPlacement.h"

EditorAlertWindow::EditorAlertWindow (const juce::String& title, const juce::String& message,
                                      juce::MessageBoxIconType icon, juce::Component* anchor)
    : juce::AlertWindow (title, message, icon, DialogPlacement::anchorFor (anchor)),
      messageText (message),
      editorAnchor (DialogPlacement::anchorFor (anchor))
{
    setLookAndFeel (&style);

    // A dialog of its editor: above that window only, not above every program, framed by the system with
    // a title bar and a close button (which cancels) but no minimise or maximise button.
    setAlwaysOnTop (false);
    addToDesktop (getDesktopWindowStyleFlags());
    DialogOwner::attach (*this, editorAnchor.getComponent());
}

int EditorAlertWindow::getDesktopWindowStyleFlags() const
{
    return juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton
         | juce::ComponentPeer::windowHasDropShadow;
}

void EditorAlertWindow::setVisible (bool shouldBeVisible)
{
    // Laid out whole by now: placed before the window system first shows it (a window manager places a
    // window as it maps it and may not follow a later move), near the editor and clear of its display window.
    if (shouldBeVisible && ! placed)
    {
        placed = true;
        DialogPlacement::centreOver (*this, editorAnchor.getComponent());
    }

    juce::AlertWindow::setVisible (shouldBeVisible);
}

void EditorAlertWindow::visibilityChanged()
{
    juce::AlertWindow::visibilityChanged();

    // The window system gives a new window its focus only once it is mapped, and the window then hands it to
    // its first child in focus order: the field comes first, so typing lands there whichever way it goes.
    if (! isVisible())
        return;

    if (auto* firstField = findFirstTextField())
    {
        firstField->setExplicitFocusOrder (1);
        firstField->grabKeyboardFocus();
    }
}

juce::TextButton* EditorAlertWindow::buttonWithText (const juce::String& text) const
{
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;

    return nullptr;
}

juce::Component* EditorAlertWindow::findFirstTextField() const
{
    for (auto* child : getChildren())
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr && child->isVisible())
            return child;

    return nullptr;
}

EditorAlertWindow::~EditorAlertWindow()
{
    setLookAndFeel (nullptr);
}

EditorAlertWindow* EditorAlertWindow::showMessage (juce::MessageBoxIconType icon, const juce::String& title,
                                                   const juce::String& message, juce::Component* anchor)
{
    auto* window = new EditorAlertWindow (title, message, icon, anchor);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true, nullptr, true);
    return window;
}

EditorAlertWindow* EditorAlertWindow::ask (const juce::String& title, const juce::String& question,
                                           const juce::String& doButton, juce::Component* anchor,
                                           std::function<void (bool)> onAnswer)
{
    auto* window = new EditorAlertWindow (title, question, juce::MessageBoxIconType::WarningIcon, anchor);
    // Return answers with the button that does what the user has just asked for; Escape cancels.
    window->addButton (doButton, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true, juce::ModalCallbackFunction::create ([onAnswer = std::move (onAnswer)] (int result)
                                                                       {
                                                                           if (onAnswer)
                                                                               onAnswer (result == 1);
                                                                       }),
                             true);
    return window;
}

juce::Font EditorAlertWindow::Style::getAlertWindowTitleFont()
{
    // The framework sets the title above the message in the body's layout; the title bar shows it already, so
    // it takes next to no room there (the body draws the message on its own, see drawAlertBox).
    return getAlertWindowMessageFont().withHeight (1.0f);
}

void EditorAlertWindow::Style::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

void EditorAlertWindow::Style::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A whole box, as a field is drawn everywhere else, not the bare line the framework gives fields in
    // alert windows; brighter and thicker while it has the keyboard focus.
    if (! editor.isEnabled())
        return;

    const bool focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRect (0, 0, width, height, focused ? 2 : 1);
}

juce::Rectangle<int> EditorAlertWindow::Style::iconArea (juce::Rectangle<int> boxBounds)
{
    // The layout keeps 80 pixels left of the text for the icon; the icon sits inside them with a margin.
    const int size = juce::jmax (0, juce::jmin (56, boxBounds.getHeight() - 32));
    return { boxBounds.getX() + 12, boxBounds.getY() + 16, size, size };
}

void EditorAlertWindow::Style::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                             const juce::Rectangle<int>& /*textArea*/, juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    constexpr int iconSpace = 80;

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    int iconSpaceUsed = 0;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto iconRect = iconArea (bounds).toFloat();
        juce::Path icon;
        char character = '!';
        juce::Colour colour;

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (iconRect.getCentreX(), iconRect.getY(), iconRect.getRight(), iconRect.getBottom(),
                              iconRect.getX(), iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
            colour = juce::Colour (0x66ff2a00);
        }
        else
        {
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (iconRect);
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
        }

        // The mark sits in the lower part of the triangle, where it is wide enough to hold it.
        const auto markArea = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon
                                  ? iconRect.withTrimmedTop (iconRect.getHeight() * 0.3f)
                                  : iconRect;
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText ({ markArea.getHeight() * 0.8f, juce::Font::bold }, juce::String::charToString ((juce::juce_wchar) (juce::uint8) character),
                              markArea.getX(), markArea.getY(), markArea.getWidth(), markArea.getHeight(),
                              juce::Justification::centred, false);
        glyphs.createPath (icon);

        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);

        iconSpaceUsed = iconSpace;
    }

    // The message alone, laid out as the framework lays out title and message together; its layout (passed
    // in) still holds the title and so serves only where the message is not known.
    const int textLeft = bounds.getX() + juce::jmax (iconSpaceUsed, 10);
    const auto textBounds = juce::Rectangle<int> (textLeft, 30, bounds.getRight() - 10 - textLeft,
                                                  bounds.getHeight() - getAlertWindowButtonHeight() - 20).toFloat();
    if (auto* editorAlert = dynamic_cast<EditorAlertWindow*> (&alert))
    {
        juce::AttributedString message;
        message.append (editorAlert->getMessageText(), getAlertWindowMessageFont(), alert.findColour (juce::AlertWindow::textColourId));
        message.setJustification (iconSpaceUsed > 0 ? juce::Justification::topLeft : juce::Justification::centredTop);
        // Lines as wide as the box allows (the framework sized the box for them), not narrowed again.
        juce::TextLayout messageLayout;
        messageLayout.createLayout (message, juce::jmax (textBounds.getWidth(), 1.0f));

        // A message alone sits in the middle of the room above the buttons (that room still counts the
        // title's lines); one followed by fields stays at the top, above them.
        auto area = textBounds;
        if (editorAlert->findFirstTextField() == nullptr && alert.getNumCustomComponents() == 0)
        {
            const auto room = juce::Rectangle<float> (textBounds.getX(), 16.0f, textBounds.getWidth(),
                                                      (float) (bounds.getHeight() - getAlertWindowButtonHeight() - 36));
            area = room.withSizeKeepingCentre (room.getWidth(), juce::jmin (room.getHeight(), messageLayout.getHeight()))
                       .withY (juce::jmax (16.0f, room.getCentreY() - messageLayout.getHeight() * 0.5f));
        }
        messageLayout.draw (g, area);
        return;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, textBounds.withWidth ((float) bounds.getWidth()));
}
