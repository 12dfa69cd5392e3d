#pragma once

#include "plugin/editor/EditorAlertWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{

/** The save dialog of the preset bar: the presets already saved, in a list, and a field for the name to save
    under ("Live/Hall" saves into the sub-folder Live). Picking a listed preset puts its name into the field.
    "Save" ends the dialog with saveResult, "Cancel" and Escape with 0; whether a name is taken is asked
    afterwards, by the bar. Create it with new and enter its modal state with deleteWhenDismissed. */
class PresetSaveDialog : public EditorAlertWindow,
                         private juce::ListBoxModel
{
public:
    static constexpr int saveResult = 1;
    static constexpr const char* nameField = "name";

    PresetSaveDialog (const juce::StringArray& existingPresets, const juce::String& suggestedName, juce::Component* anchor);
    ~PresetSaveDialog() override;

    /** The name as typed, blanks at either end removed. */
    juce::String enteredName() const;

    /** Picks a listed preset, as a click on its row does. */
    void pickRow (int row);

    juce::ListBox presetListBox;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    juce::StringArray presets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSaveDialog)
};

} // namespace Gui
