#include "plugin/editor/AboutUs.h"
#include "plugin/editor/DialogPlacement.h"
#include "plugin/editor/AboutUsContent.h"

AboutUs::AboutUs (const juce::String& title, juce::Colour backgroundColour, const juce::String& serialNumber,
                  const juce::String& version, const juce::String& serialLabel, juce::Component* anchor)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::closeButton, true)
{
    setContentOwned (new AboutUsContent (serialNumber, version, serialLabel), false);
    setUsingNativeTitleBar (true);
    // Over the editor that opened it (with none, at the centre of the main screen).
    DialogPlacement::centreOver (*this, anchor, 300, 300);
    setVisible (true);
}

void AboutUs::closeButtonPressed()
{
    delete this;
}
