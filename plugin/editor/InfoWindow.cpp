#include "plugin/editor/InfoWindow.h"
#include "plugin/editor/InfoWindowContent.h"
#include "plugin/editor/MessageWindowStyle.h"

InfoWindow::InfoWindow (const juce::String& title, const juce::String& message, juce::Component* anchor)
    : juce::DocumentWindow (title, MessageWindowStyle::panelColour, juce::DocumentWindow::closeButton, false)
{
    setContentOwned (new InfoWindowContent (message), false);
    setUsingNativeTitleBar (true);
    MessageWindowStyle::openAsDialogOf (*this, anchor, 340, 200);
}

void InfoWindow::closeButtonPressed()
{
    delete this;
}

bool InfoWindow::keyPressed (const juce::KeyPress& key)
{
    // Return presses "OK" and Escape closes; either deletes this window, which is not touched afterwards.
    return MessageWindowStyle::closeOnReturnOrEscape (*this, key) || juce::DocumentWindow::keyPressed (key);
}
