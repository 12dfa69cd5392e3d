// The editor's menu and the device actions behind it: show and open the unit's address, the maker's
// product page, switching units and styles, the about window, typing an address, rescanning, and the
// one-at-a-time rule for message windows.
#include "plugin/editor/SVAEditor.h"
#include "plugin/editor/AboutUs.h"
#include "plugin/editor/InfoWindow.h"
#include "plugin/editor/IpDialogCallback.h"
#include "plugin/editor/MakerLinks.h"
#include "plugin/processor/ParameterIds.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/shared/Identifiers.h"

namespace
{
    const char* const versionText = "2.0.3";

    juce::String noDeviceMessage (const juce::String& address)
    {
        return "No device responded at " + address + ".\nStaying on the current device.";
    }
} // namespace

int SVAEditor::numDeviceMenuEntries() const
{
    const auto list = apvts.state.getChildWithName (DEVICE_IP_LIST);
    return juce::jmin (list.getNumChildren(), maxDeviceMenuEntries);
}

void SVAEditor::buildMenu()
{
    menu = std::make_unique<juce::PopupMenu>();
    menu->addItem (showIpItemId, "ShowIP");
    menu->addItem (websiteItemId, "Website");
    menu->addItem (updatesItemId, "Check for available Updates");

    juce::PopupMenu devices;
    const auto list = apvts.state.getChildWithName (DEVICE_IP_LIST);
    for (int i = 0; i < numDeviceMenuEntries(); ++i)
        devices.addItem (firstDeviceItemId + i, list.getChild (i).getProperty (DEVICE_IP).toString());
    menu->addSubMenu ("Change Device", devices);

    menu->addItem (switchStyleItemId, isGreenStyle() ? "Switch to Blue Device" : "Switch to Green Device");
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
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "IP Address",
                                                    apvts.state.getProperty (DEVICE_IP).toString());
            adoptFrontMessageBox ("IP Address");
            break;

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
                                        "Device Serial: "));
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
            editor->showInfoWindow ("No device", noDeviceMessage (address));

        editor->rebuildPresetPanel();
    });
}

void SVAEditor::showIpDialog()
{
    const auto current = deviceIpValue.toString();

    auto* dialog = windows.adopt (new juce::AlertWindow ("Set IP Address", {}, juce::MessageBoxIconType::NoIcon, nullptr));
    dialog->addTextEditor ("text", current, "Enter value", false);
    dialog->addButton ("OK", IpDialogCallback::okResult, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", IpDialogCallback::cancelResult, juce::KeyPress (juce::KeyPress::escapeKey));

    auto applyToEditor = [safeEditor = juce::Component::SafePointer<SVAEditor> (this)] (const juce::String& text)
    {
        if (auto* editor = safeEditor.getComponent())
            editor->applyManualIp (text);
    };

    dialog->enterModalState (true, new IpDialogCallback (dialog, std::move (applyToEditor)), true);
}

bool SVAEditor::isAcceptableIpText (const juce::String& text)
{
    return text.isNotEmpty()
        && text.containsOnly ("0123456789.")
        && text.matchesWildcard ("*.*.*.*", true);
}

void SVAEditor::applyManualIp (const juce::String& text)
{
    const auto current = deviceIpValue.toString();

    if (text == current)
        return;

    if (! isAcceptableIpText (text))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Invalid IP",
                                                "The entered IP address is not valid. Please try again.");
        adoptFrontMessageBox ("Invalid IP");
        return;
    }

    // Every listener of the tree hears of the new address before the processor binds to it.
    deviceIpValue = text;
    connectAndReport (text);
}

void SVAEditor::showInfoWindow (const juce::String& title, const juce::String& message)
{
    // One message window at a time: a notice that comes while one is open is dropped, not queued.
    if (infoWindow != nullptr)
        return;

    infoWindow = windows.adopt (new InfoWindow (title, message));
}

void SVAEditor::adoptFrontMessageBox (const juce::String& title)
{
    // The framework's own message box has just entered the modal state, so it is the front modal
    // component. A native box (other systems) is no component; then nothing of ours is adopted.
    auto* front = juce::ModalComponentManager::getInstance()->getModalComponent (0);

    if (auto* box = dynamic_cast<juce::AlertWindow*> (front))
        if (box->getName() == title)
            windows.adopt (box);
}
