/*
 * Builds the save dialog on top of EditorAlertWindow: a list of the existing presets, the name
 * field, and Save and Cancel buttons. The dialog is its own list model, so the list reads the
 * presets copy taken at construction, and selecting a row writes that name into the field. Save,
 * its Return shortcut and Return in the list all go through trySave. trySave ends the modal state
 * with saveResult only when the name is not blank, and the caller then reads enteredName.
 */
#include "plugin/presets/PresetSaveDialog.h"

namespace Gui
{

PresetSaveDialog::PresetSaveDialog (const juce::StringArray& existingPresets, const juce::String& suggestedName,
                                    juce::Component* anchor, const juce::String& extension)
    : EditorAlertWindow ("Save Preset", prompt, juce::MessageBoxIconType::NoIcon, anchor),
      presets (existingPresets),
      presetExtension (extension)
{
    presetListBox.setName (presets.isEmpty() ? "No presets saved yet" : "Presets already saved");
    presetListBox.setModel (this);
    presetListBox.setRowHeight (22);
    presetListBox.setOutlineThickness (1);
    presetListBox.setColour (juce::ListBox::outlineColourId, findColour (juce::TextEditor::outlineColourId));
    presetListBox.setColour (juce::ListBox::backgroundColourId, findColour (juce::TextEditor::backgroundColourId));
    // Seven rows of 22 pixels are visible; a longer list scrolls.
    presetListBox.setSize (320, 22 * 7);
    addCustomComponent (&presetListBox);

    addTextEditor (nameField, suggestedName, "Preset name", false);
    addButton ("Save", saveResult, juce::KeyPress (juce::KeyPress::returnKey));
    addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Replacing the button's click handler routes Save through trySave, so an empty name keeps the
    // dialog open instead of dismissing it.
    if (auto* save = buttonWithText ("Save"))
        save->onClick = [this] { trySave(); };

    // The row is selected after the field exists, so selectedRowsChanged writes the same suggested
    // name into it. selectRow is told not to scroll, and the next line does the scrolling.
    if (const int row = presets.indexOf (suggestedName); row >= 0)
    {
        presetListBox.selectRow (row, true, true);
        presetListBox.scrollToEnsureRowIsOnscreen (row);
    }
}

PresetSaveDialog::~PresetSaveDialog()
{
    // The list box is detached from the window and its model is cleared before the member itself
    // is destroyed.
    removeCustomComponent (0);
    presetListBox.setModel (nullptr);
}

juce::String PresetSaveDialog::enteredName() const
{
    return nameFromTyped (getTextEditorContents (nameField), presetExtension);
}

juce::String PresetSaveDialog::nameFromTyped (const juce::String& typed, const juce::String& extension)
{
    const auto suffix = "." + extension;
    // One trailing suffix, in any letter case, is removed, but never when it is all that was
    // typed. With extension fxb, "Hall.FXB" gives "Hall", "Hall.fxb.fxb" gives "Hall.fxb", and
    // ".fxb" stays as it is.
    if (extension.isNotEmpty() && typed.length() > suffix.length() && typed.endsWithIgnoreCase (suffix))
        return typed.dropLastCharacters (suffix.length());

    return typed;
}

void PresetSaveDialog::trySave()
{
    // A name of blanks alone counts as empty here, although enteredName keeps the blanks around a
    // real name.
    if (enteredName().trim().isEmpty())
    {
        setMessage (emptyNameMessage);
        if (auto* field = getTextEditor (nameField))
            field->grabKeyboardFocus();
        return;
    }

    exitModalState (saveResult);
}

void PresetSaveDialog::returnKeyPressed (int)
{
    // Return in the list saves as it does in the field.
    trySave();
}

void PresetSaveDialog::pickRow (int row)
{
    presetListBox.selectRow (row);
}

int PresetSaveDialog::getNumRows()
{
    return presets.size();
}

void PresetSaveDialog::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (findColour (juce::TextEditor::highlightColourId));

    g.setColour (findColour (juce::AlertWindow::textColourId));
    g.setFont (15.0f);
    g.drawText (presets[row], 6, 0, width - 12, height, juce::Justification::centredLeft, true);
}

void PresetSaveDialog::selectedRowsChanged (int lastRowSelected)
{
    // A cleared selection reports -1; the field then keeps whatever was typed.
    if (lastRowSelected < 0 || lastRowSelected >= presets.size())
        return;

    if (auto* field = getTextEditor (nameField))
        field->setText (presets[lastRowSelected], false);
}

} // namespace Gui
