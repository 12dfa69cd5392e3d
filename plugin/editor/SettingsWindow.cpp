#include "plugin/editor/SettingsWindow.h"
#include "plugin/editor/SettingsPageLayout.h"

SettingsWindow::SettingsWindow()
    : juce::DocumentWindow ("Settings", SettingsPageLayout::pageColour, juce::DocumentWindow::allButtons, true)
{
    tabs = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    setContentNonOwned (tabs.get(), false);
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setSize (400, 300);
}

SettingsWindow::~SettingsWindow()
{
    // The tabs are ours, not the window's: detach them before they go.
    clearContentComponent();
}

void SettingsWindow::closeButtonPressed()
{
    setVisible (false);
}
