#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The about window, 300 by 300 over the editor that opened it (anchor), else at the centre of the screen. Create it with new: it owns its content and
    deletes itself when its "Close" or its title bar's close button is pressed. Hand it to a WindowRegistry
    so that it cannot outlive the plug-in. */
class AboutUs : public juce::DocumentWindow
{
public:
    AboutUs (const juce::String& title, juce::Colour backgroundColour, const juce::String& serialNumber,
             const juce::String& version, const juce::String& serialLabel, juce::Component* anchor = nullptr);

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutUs)
};
