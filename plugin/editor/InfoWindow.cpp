#include "plugin/editor/InfoWindow.h"
#include "plugin/editor/DialogPlacement.h"
#include "plugin/editor/InfoWindowContent.h"
#include "plugin/editor/MessageWindowStyle.h"

InfoWindow::InfoWindow (const juce::String& title, const juce::String& message, juce::Component* anchor)
    : juce::DocumentWindow (title, MessageWindowStyle::panelColour, juce::DocumentWindow::closeButton, true)
{
    setContentOwned (new InfoWindowContent (message), false);
    setUsingNativeTitleBar (true);
    // Over the editor that opened it (with none, at the centre of the main screen).
    DialogPlacement::centreOver (*this, anchor, 340, 200);
    setAlwaysOnTop (true);
    setVisible (true);
    toFront (true);
}

void InfoWindow::closeButtonPressed()
{
    delete this;
}
