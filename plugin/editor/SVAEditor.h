#pragma once

#include "plugin/editor/BackgroundImage.h"
#include "plugin/editor/DeviceSettingsComponent.h"
#include "plugin/editor/LinkStatusDisplay.h"
#include "plugin/editor/LookAndFeelSlider.h"
#include "plugin/editor/PlugInSettingsComponent.h"
#include "plugin/editor/SVAImageManager.h"
#include "plugin/editor/SettingsWindow.h"
#include "plugin/editor/SliderWithOverrideLED.h"
#include "plugin/editor/WindowRegistry.h"
#include "plugin/presets/PresetPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace MVW { class PluginProcessor; }

/** The whole visible editor, laid out at the design size of 1140 by 246 (the window wrapper scales it): the
    front panel in the current device style with the six knobs, the bypass button and the screen picture,
    the preset bar along the top and the menu button at the top left. While the plug-in searches for a unit
    it shows the "Searching for device…" banner; until a unit is bound its controls are disabled and dimmed.
    Over the display window it tells at every moment whether the unit's reports arrive, and which unit it is;
    while they do not, the knobs stay usable but dimmed (their changes have not reached the unit yet).

    It talks to the rest of the plug-in through the state tree (DEVICE_IP, DEVICE_FINDER_SEARCHING,
    UDP_CONNECTED, UDP_CONNECTION_REASON, SERIAL, REPORT_PORT_BUSY, MOUSE_DRAG), the processor's connectTo,
    rescanDevices and currentIp, and the time of the unit's latest report from its receiver. Message thread only; state-tree news from another thread is posted to the message thread and
    dropped if the editor has gone by then.

    The members are public so that the tests and the snapshot tool can look at the component tree. */
class SVAEditor : public juce::Component,
                  public juce::ValueTree::Listener
{
public:
    static constexpr int designWidth = 1140;
    static constexpr int designHeight = 246;

    // The menu's result IDs. Unit entries take the IDs from firstDeviceItemId on; there are never more of
    // them than fit below rescanItemId, so they cannot be mistaken for another item.
    enum MenuItemId
    {
        showIpItemId = 1,
        websiteItemId = 2,
        updatesItemId = 3,
        aboutItemId = 5,
        setIpItemId = 6,
        firstDeviceItemId = 7,
        rescanItemId = 100,
        switchStyleItemId = 101
    };

    static constexpr int maxDeviceMenuEntries = rescanItemId - firstDeviceItemId;   // 93

    SVAEditor (MVW::PluginProcessor& processor, juce::AudioProcessorValueTreeState& apvts);
    ~SVAEditor() override;

    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void createControls();
    void setControlsEnabled (bool enabled);
    bool isGreenStyle() const;
    void setBackgroundStyle (bool green);
    void rebuildPresetPanel();
    void refreshDeviceState (const juce::Identifier& property);
    void showConnectionLost (const juce::String& reason);

    /** Shows the link's status as the state tree has it now, and dims the knobs and the screen while what
        the user sets does not reach the unit. */
    void refreshLinkStatus();
    LinkStatus currentLinkStatus() const;

    /** Closes the "Connection lost" notice if it is open: the unit is back. */
    void closeConnectionNotice();

    /** The "Connection lost" notice while it is open, else nullptr. */
    juce::DocumentWindow* connectionNotice() const;

    /** How often the readout is read again while the notice is open: it closes within this of the unit's
        return even when no change of the state tree tells the editor. */
    static constexpr int noticeCheckIntervalMs = 250;

    /** The notice's text for the receiver's reason. */
    static juce::String connectionLostMessage (const juce::String& reason);

    static constexpr const char* connectionLostTitle = "Connection lost";

    // The menu and the device actions (SVAEditorMenu.cpp).
    void showMenu();
    /** Fills `menu` afresh from the state tree, as showMenu shows it. */
    void buildMenu();
    void handleMenuResult (int result);
    void showIpDialog();
    /** The "Invalid IP" warning, over the editor. */
    void showInvalidIp();
    void applyManualIp (const juce::String& text);
    void showInfoWindow (const juce::String& title, const juce::String& message);

    /** The unit entries the device menu lists: the device list's children, at most maxDeviceMenuEntries. */
    int numDeviceMenuEntries() const;

    /** Whether a text is an address that "Set IP Manually" accepts: a dotted IPv4 address of four numbers
        from 0 to 255. */
    static bool isAcceptableIpText (const juce::String& text);

    /** The address a typed text stands for, written without leading zeros ("192.168.001.010" gives
        "192.168.1.10"), or an empty text when it is not a dotted IPv4 address of four numbers 0 to 255. */
    static juce::String canonicalIpv4 (const juce::String& text);

    /** The "No device" message after a chosen address did not answer: that address, then what the plug-in
        does now (stays on its unit, or looks for one), as the readout has it. */
    juce::String noDeviceMessage (const juce::String& address) const;

    /** The banner's text; the last character is the ellipsis U+2026. */
    static juce::String searchingText();

    juce::AudioProcessorValueTreeState& apvts;
    MVW::PluginProcessor& processor;
    juce::Image* backgroundImage = nullptr;
    juce::Image* buttonImage = nullptr;
    juce::Image* buttonDownImage = nullptr;
    juce::Image* knobFilmstrip = nullptr;
    juce::Image menuImage;
    juce::Image menuDownImage;
    std::shared_ptr<SVAImageManager> imageManager;
    juce::Value deviceIpValue;
    juce::Value mouseDragValue;
    LookAndFeelSlider sliderLookAndFeel;
    std::unique_ptr<MVW::BackgroundImage> background;
    std::unique_ptr<Gui::PresetPanel> presetPanel;
    std::unique_ptr<juce::ImageButton> menuButton;
    std::unique_ptr<SettingsWindow> settingsWindow;
    MVW::WindowRegistry windows;   // the message, about and address windows opened here close with the editor
    juce::WeakReference<juce::Component> infoWindow;
    std::unique_ptr<DeviceSettingsComponent> deviceSettings;
    std::unique_ptr<PlugInSettingsComponent> plugInSettings;
    juce::OwnedArray<MVW::SliderWithOverrideLED> knobs;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    juce::OwnedArray<juce::ImageButton> buttons;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;
    std::unique_ptr<juce::ImageComponent> screenPicture;
    std::unique_ptr<LinkStatusDisplay> linkDisplay;
    std::unique_ptr<juce::Label> searchingLabel;
    std::unique_ptr<juce::PopupMenu> menu;
    std::unique_ptr<juce::PopupMenu::Options> menuOptions;

    /** A timer that runs a function, for the editor's own checks. */
    struct CallbackTimer : juce::Timer
    {
        std::function<void()> onTimer;
        void timerCallback() override { if (onTimer) onTimer(); }
    };

    CallbackTimer noticeWatch;   // runs only while the connection notice is open or waits for a hidden window

    /** Shows the controls' hints (why a greyed button is greyed). A child of the editor, not a window of its
        own on the desktop: it goes with the editor and never outlives it. */
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    /** Opens a web page ("Website", "Check for available Updates"); the default browser unless replaced. */
    std::function<void (const juce::URL&)> openInBrowser = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

private:
    void followLinkWithNotice (const LinkStatus& status);
    bool windowIsHidden() const;
    void dimKnobs (bool dimmed);

    bool noticeGivenForThisSilence = false;   // the notice has been shown since the unit was last live

    void switchToListedDevice (int result);
    void connectAndReport (const juce::String& address);
    bool hasDeviceAddress() const;
    bool controlsShouldBeEnabled() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SVAEditor)
};
