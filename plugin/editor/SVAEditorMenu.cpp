// The editor's menu and the device actions behind it: show and open the unit's address, the maker's
// product page, switching units and styles, the about window, typing an address, rescanning, and the
// one-at-a-time rule for message windows.
#include "plugin/editor/SVAEditor.h"
#include "plugin/editor/AboutUs.h"
#include "plugin/editor/DialogPlacement.h"
#include "plugin/editor/EditorAlertWindow.h"
#include "plugin/editor/InfoWindow.h"
#include "plugin/editor/IpDialogCallback.h"
#include "plugin/editor/MakerLinks.h"
#include "plugin/processor/ParameterIds.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"

namespace
{
    const char* const versionText = "2.0.3";

    const char* const invalidIpTitle = "Invalid IP";
    const char* const invalidIpMessage = "The entered IP address is not valid. Please try again.";

    const char* const noUnitAddressMessage = "No unit is connected, so there is no address to show.";
} // namespace

int SVAEditor::numDeviceMenuEntries() const
{
    const auto list = apvts.state.getChildWithName (DEVICE_IP_LIST);
    return juce::jmin (list.getNumChildren(), maxDeviceMenuEntries);
}

void SVAEditor::buildMenu()
{
    menu = std::make_unique<juce::PopupMenu>();
    menu->addItem (showIpItemId, "Show IP Address");
    menu->addItem (websiteItemId, "Website");
    menu->addItem (updatesItemId, "Check for available Updates");

    juce::PopupMenu devices;
    const auto list = apvts.state.getChildWithName (DEVICE_IP_LIST);
    for (int i = 0; i < numDeviceMenuEntries(); ++i)
        devices.addItem (firstDeviceItemId + i, list.getChild (i).getProperty (DEVICE_IP).toString());
    menu->addSubMenu ("Change Device", devices);

    // The item changes the panel's colour only, never the unit.
    menu->addItem (switchStyleItemId, isGreenStyle() ? "Show Blue Panel" : "Show Green Panel");
    menu->addItem (aboutItemId, "About Us");
    menu->addItem (setIpItemId, "Set IP Manually");
    menu->addItem (rescanItemId, "Rescan Devices");
}

void SVAEditor::showMenu()
{
    buildMenu();
    menuOptions = std::make_unique<juce::PopupMenu::Options>();

    // The menu may come back after the window has closed: the safe pointer is then null.
    menu->showMenuAsync (menuOptions->withTargetComponent (menuButton.get()).withMinimumWidth (150),
                         [safeEditor = juce::Component::SafePointer<SVAEditor> (this)] (int result)
                         {
                             if (auto* editor = safeEditor.getComponent())
                                 editor->handleMenuResult (result);
                         });
}

void SVAEditor::handleMenuResult (int result)
{
    switch (result)
    {
        case showIpItemId:
        {
            const auto address = apvts.state.getProperty (DEVICE_IP).toString().trim();
            const auto status = currentLinkStatus();
            windows.adopt (EditorAlertWindow::showMessage (juce::MessageBoxIconType::InfoIcon, "IP Address",
                                                           address.isNotEmpty() ? address
                                                                                : noUnitAddressMessage + juce::String ("\n") + status.detail,
                                                           this));
            break;
        }

        case websiteItemId:
        {
            const auto address = deviceIpValue.toString();
            if (address.isNotEmpty())
                openInBrowser (juce::URL ("http://" + address));
            break;
        }

        case updatesItemId:
            openInBrowser (juce::URL (MakerLinks::productPageUrl));
            break;

        case aboutItemId:
            windows.adopt (new AboutUs ("About Us", findColour (juce::ResizableWindow::backgroundColourId),
                                        apvts.state.getProperty (SERIAL).toString(), versionText,
                                        "Device Serial: ", DialogPlacement::anchorFor (this)));
            break;

        case setIpItemId:
            showIpDialog();
            break;

        case rescanItemId:
            processor.rescanDevices();
            break;

        case switchStyleItemId:
            if (auto* style = apvts.getParameter (MVW::ParameterIds::styleGreen))
            {
                const bool wasGreen = style->getValue() > 0.5f;
                style->setValueNotifyingHost (wasGreen ? 0.0f : 1.0f);
                setBackgroundStyle (! wasGreen);
            }
            break;

        default:
            break;
    }

    switchToListedDevice (result);
}

void SVAEditor::switchToListedDevice (int result)
{
    const int count = numDeviceMenuEntries();
    if (result < firstDeviceItemId || result >= firstDeviceItemId + count)
        return;

    const auto list = apvts.state.getChildWithName (DEVICE_IP_LIST);
    const auto address = list.getChild (result - firstDeviceItemId).getProperty (DEVICE_IP).toString();

    if (address == deviceIpValue.toString())
        return;   // the unit already bound

    for (const auto& entry : list)
    {
        if (entry.getProperty (DEVICE_IP).toString() == address)
        {
            apvts.state.setProperty (SERIAL, entry.getProperty (SERIAL), nullptr);
            break;
        }
    }

    connectAndReport (address);
}

void SVAEditor::connectAndReport (const juce::String& address)
{
    // The processor checks the unit on a worker and tells us afterwards, on the message thread; a window
    // closed by then hears nothing, and a newer choice supersedes this one.
    processor.connectTo (address, [safeEditor = juce::Component::SafePointer<SVAEditor> (this), address] (bool answered)
    {
        auto* editor = safeEditor.getComponent();
        if (editor == nullptr)
            return;

        if (! answered)
            editor->showInfoWindow ("No device", editor->noDeviceMessage (address));

        editor->rebuildPresetPanel();
    });
}

void SVAEditor::showIpDialog()
{
    const auto current = deviceIpValue.toString();

    auto* dialog = windows.adopt (new EditorAlertWindow ("Set IP Address",
                                                         "Enter the IP address of the unit, for example 192.168.1.20.",
                                                         juce::MessageBoxIconType::NoIcon, this));
    dialog->addTextEditor ("text", current, "IP address", false);
    dialog->addButton ("OK", IpDialogCallback::okResult, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", IpDialogCallback::cancelResult, juce::KeyPress (juce::KeyPress::escapeKey));

    // "OK" with a text that is no address keeps the dialog open with what was typed, so it can be put
    // right; the warning opens over it.
    if (auto* ok = dialog->buttonWithText ("OK"))
    {
        ok->onClick = [safeDialog = juce::Component::SafePointer<juce::AlertWindow> (dialog),
                       safeEditor = juce::Component::SafePointer<SVAEditor> (this)]
        {
            auto* editor = safeEditor.getComponent();
            auto* openDialog = safeDialog.getComponent();
            if (openDialog == nullptr)
                return;

            const auto text = openDialog->getTextEditorContents ("text");
            if (editor != nullptr && text != editor->deviceIpValue.toString() && ! isAcceptableIpText (text))
            {
                editor->showInvalidIp();
                return;
            }

            openDialog->exitModalState (IpDialogCallback::okResult);
        };
    }

    auto applyToEditor = [safeEditor = juce::Component::SafePointer<SVAEditor> (this)] (const juce::String& text)
    {
        if (auto* editor = safeEditor.getComponent())
            editor->applyManualIp (text);
    };

    dialog->enterModalState (true, new IpDialogCallback (dialog, std::move (applyToEditor)), true);
}

void SVAEditor::showInvalidIp()
{
    windows.adopt (EditorAlertWindow::showMessage (juce::MessageBoxIconType::WarningIcon, invalidIpTitle, invalidIpMessage, this));
}

juce::String SVAEditor::noDeviceMessage (const juce::String& address) const
{
    // What the plug-in does now, as the panel's readout says it: the two never disagree.
    const auto status = currentLinkStatus();
    const bool stillBound = status.kind != LinkStatus::Kind::searching && status.kind != LinkStatus::Kind::noUnit;

    juce::String next;
    if (stillBound)
        next = "Staying on " + status.unitText + ".";
    else if (status.kind == LinkStatus::Kind::searching)
        next = status.detail;
    else
        next = status.headline + ". " + status.detail;   // which unit it waits for, when it waits for one

    return "No device responded at " + address + ".\n" + next;
}

juce::String SVAEditor::canonicalIpv4 (const juce::String& text)
{
    // Four numbers from 0 to 255 with a full stop between each two, nothing else; leading zeros are read
    // as decimal and dropped, since some system readers would take them as octal.
    juce::StringArray groups;
    groups.addTokens (text, ".", {});
    if (text.isEmpty() || groups.size() != 4)
        return {};

    juce::StringArray numbers;
    for (const auto& group : groups)
    {
        if (group.isEmpty() || group.length() > 3 || ! group.containsOnly ("0123456789"))
            return {};

        const int value = group.getIntValue();
        if (value > 255)
            return {};

        numbers.add (juce::String (value));
    }

    return numbers.joinIntoString (".");
}

bool SVAEditor::isAcceptableIpText (const juce::String& text)
{
    return canonicalIpv4 (text).isNotEmpty();
}

void SVAEditor::applyManualIp (const juce::String& text)
{
    const auto current = deviceIpValue.toString();

    if (text == current)
        return;

    const auto address = canonicalIpv4 (text);
    if (address.isEmpty())
    {
        showInvalidIp();
        return;
    }

    if (address == current)
        return;

    // Every listener of the tree hears of the new address before the processor binds to it.
    deviceIpValue = address;
    connectAndReport (address);
}

void SVAEditor::showInfoWindow (const juce::String& title, const juce::String& message)
{
    // One message window at a time: a notice that comes while one is open is dropped, not queued.
    if (infoWindow != nullptr)
        return;

    infoWindow = windows.adopt (new InfoWindow (title, message, DialogPlacement::anchorFor (this)));
}
