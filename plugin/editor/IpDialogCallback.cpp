#include "plugin/editor/IpDialogCallback.h"

IpDialogCallback::IpDialogCallback (juce::AlertWindow* dialogToRead,
                                    std::function<void (const juce::String&)> onAddressEntered)
    : dialog (dialogToRead),
      applyAddress (std::move (onAddressEntered))
{
}

void IpDialogCallback::modalStateFinished (int returnValue)
{
    // Cancel changes nothing: not even the "Invalid IP" warning that an empty text would bring.
    if (returnValue != okResult || dialog == nullptr || ! applyAddress)
        return;

    applyAddress (dialog->getTextEditorContents ("text"));
}
