#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The settings window: 400 by 300, tabs at the top, hidden. It is never added to the desktop, so it owns
    no native window and cannot appear on screen. Its close button only hides it. */
class SettingsWindow : public juce::DocumentWindow
{
public:
    SettingsWindow();
    ~SettingsWindow() override;

    void closeButtonPressed() override;

    std::unique_ptr<juce::TabbedComponent> tabs;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
