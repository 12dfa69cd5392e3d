#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A small message window (title, message, "OK"), 340 by 200 near the editor that opened it, clear of its
    display window, and kept above that editor as its dialog. Create it with new: it owns its content and
    deletes itself when its "OK" (or Return), Escape or its title bar's close button is pressed. Hand it to a WindowRegistry so that it cannot outlive the plug-in. */
class InfoWindow : public juce::DocumentWindow
{
public:
    /** anchor: the editor it is centred over; with none, it opens at the centre of the main screen. */
    InfoWindow (const juce::String& title, const juce::String& message, juce::Component* anchor = nullptr);

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoWindow)
};
