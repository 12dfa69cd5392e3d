#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What the "Set IP Address" dialog does when it ends: on "OK" (result 1) it hands the text of its field
    "text" on; "Cancel", Escape, or a dialog closed by other means, hands on nothing.

    The modal manager owns the callback and runs it before it deletes the dialog. The dialog is watched
    through a safe pointer, so a dialog that went away first yields nothing rather than a dangling read. */
class IpDialogCallback : public juce::ModalComponentManager::Callback
{
public:
    IpDialogCallback (juce::AlertWindow* dialogToRead, std::function<void (const juce::String&)> onAddressEntered);

    void modalStateFinished (int returnValue) override;

    juce::Component::SafePointer<juce::AlertWindow> dialog;
    std::function<void (const juce::String&)> applyAddress;

    static constexpr int okResult = 1;
    static constexpr int cancelResult = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (IpDialogCallback)
};
