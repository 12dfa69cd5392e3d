#include "plugin/editor/InfoWindow.h"
#include "plugin/editor/InfoWindowContent.h"
#include "plugin/editor/MessageWindowStyle.h"

InfoWindow::InfoWindow (const juce::String& title, const juce::String& message)
    : juce::DocumentWindow (title, MessageWindowStyle::panelColour, juce::DocumentWindow::closeButton, true)
{
    setContentOwned (new InfoWindowContent (message), false);
    setUsingNativeTitleBar (true);
    centreWithSize (340, 200);
    setAlwaysOnTop (true);
    setVisible (true);
    toFront (true);
}

void InfoWindow::closeButtonPressed()
{
    delete this;
}
