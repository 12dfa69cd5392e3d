#include "plugin/editor/SettingsWindow.h"
#include "plugin/editor/SettingsPageLayout.h"

SettingsWindow::SettingsWindow()
    : juce::DocumentWindow ("Settings", SettingsPageLayout::pageColour, juce::DocumentWindow::allButtons, false)
{
    // Nothing ever shows this window, so it stays off the desktop: a window there gets a native window of
    // its own, which the title-bar and resizer changes below would map onto the screen (and on an X server
    // without a window manager, creating it raises X errors that end a host with no error handler).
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
