#include "plugin/presets/PresetSaveDialog.h"

namespace Gui
{

PresetSaveDialog::PresetSaveDialog (const juce::StringArray& existingPresets, const juce::String& suggestedName,
                                    juce::Component* anchor)
    : EditorAlertWindow ("Save Preset", "Please enter the name of the preset to save.",
                         juce::MessageBoxIconType::NoIcon, anchor),
      presets (existingPresets)
{
    presetListBox.setName (presets.isEmpty() ? "No presets saved yet" : "Presets already saved");
    presetListBox.setModel (this);
    presetListBox.setRowHeight (22);
    presetListBox.setOutlineThickness (1);
    presetListBox.setColour (juce::ListBox::outlineColourId, findColour (juce::TextEditor::outlineColourId));
    presetListBox.setColour (juce::ListBox::backgroundColourId, findColour (juce::TextEditor::backgroundColourId));
    presetListBox.setSize (320, 22 * 7);
    addCustomComponent (&presetListBox);

    addTextEditor (nameField, suggestedName, "Preset name", false);
    addButton ("Save", saveResult, juce::KeyPress (juce::KeyPress::returnKey));
    addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    if (const int row = presets.indexOf (suggestedName); row >= 0)
    {
        presetListBox.selectRow (row, true, true);
        presetListBox.scrollToEnsureRowIsOnscreen (row);
    }
}

PresetSaveDialog::~PresetSaveDialog()
{
    removeCustomComponent (0);
    presetListBox.setModel (nullptr);
}

juce::String PresetSaveDialog::enteredName() const
{
    return getTextEditorContents (nameField).trim();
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
    if (lastRowSelected < 0 || lastRowSelected >= presets.size())
        return;

    if (auto* field = getTextEditor (nameField))
        field->setText (presets[lastRowSelected], false);
}

} // namespace Gui
