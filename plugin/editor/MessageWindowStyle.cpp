#include "plugin/editor/MessageWindowStyle.h"
#include "plugin/editor/DialogOwner.h"
#include "plugin/editor/DialogPlacement.h"

namespace MessageWindowStyle
{

void closeEnclosingWindow (juce::Component& component)
{
    if (auto* window = component.findParentComponentOfClass<juce::DocumentWindow>())
        window->closeButtonPressed();
}

bool closeOnReturnOrEscape (juce::DocumentWindow& window, const juce::KeyPress& key)
{
    if (key != juce::KeyPress::returnKey && key != juce::KeyPress::escapeKey)
        return false;

    window.closeButtonPressed();
    return true;
}

void openAsDialogOf (juce::DocumentWindow& window, juce::Component* anchor, int width, int height)
{
    // Placed before it is on the desktop (the frame is then assumed), placed again once the system has
    // told the real frame; owned before it is first shown, so the window manager takes it as a dialog.
    DialogPlacement::centreOver (window, anchor, width, height);
    window.addToDesktop();
    DialogOwner::attach (window, anchor);
    DialogPlacement::centreOver (window, anchor, width, height);

    window.setVisible (true);
    window.toFront (true);

    // Drawn whole before the message loop goes on: the window never shows an empty or stale body.
    if (auto* peer = window.getPeer())
        peer->performAnyPendingRepaintsNow();

    if (auto* content = window.getContentComponent())
        content->grabKeyboardFocus();
}

} // namespace MessageWindowStyle
