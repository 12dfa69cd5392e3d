#include "plugin/editor/AboutUs.h"
#include "plugin/editor/AboutUsContent.h"
#include "plugin/editor/MessageWindowStyle.h"

AboutUs::AboutUs (const juce::String& title, juce::Colour backgroundColour, const juce::String& serialNumber,
                  const juce::String& version, const juce::String& serialLabel, juce::Component* anchor)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::closeButton, false)
{
    setContentOwned (new AboutUsContent (serialNumber, version, serialLabel), false);
    setUsingNativeTitleBar (true);
    // Near the editor that opened it (with none, at the centre of the main screen).
    MessageWindowStyle::openAsDialogOf (*this, anchor, 300, 300);
}

void AboutUs::closeButtonPressed()
{
    delete this;
}

bool AboutUs::keyPressed (const juce::KeyPress& key)
{
    // Return presses "Close" and Escape closes; either deletes this window, which is not touched afterwards.
    return MessageWindowStyle::closeOnReturnOrEscape (*this, key) || juce::DocumentWindow::keyPressed (key);
}
