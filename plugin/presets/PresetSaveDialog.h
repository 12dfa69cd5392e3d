#pragma once

#include "plugin/editor/EditorAlertWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{

/** The save dialog of the preset bar: the presets already saved, in a list, and a field for the name to save
    under ("Live/Hall" saves into the sub-folder Live). Picking a listed preset puts its name into the field.
    The field is a box holding the keyboard focus when the dialog opens, so the name can be typed at once.
    "Save" and Return end the dialog with saveResult (an empty name keeps it open and says why), "Cancel" and
    Escape with 0; whether a name is taken is asked
    afterwards, by the bar. Create it with new and enter its modal state with deleteWhenDismissed. */
class PresetSaveDialog : public EditorAlertWindow,
                         private juce::ListBoxModel
{
public:
    static constexpr int saveResult = 1;
    static constexpr const char* nameField = "name";

    /** extension: the preset files' extension ("fxb"), which a typed name does not need. */
    PresetSaveDialog (const juce::StringArray& existingPresets, const juce::String& suggestedName, juce::Component* anchor,
                      const juce::String& extension = "fxb");
    ~PresetSaveDialog() override;

    /** The name to save under: as typed, blanks at either end included (earlier builds saved such names,
        and saving one again must replace its file, not add a second); a typed ".fxb" is not doubled. */
    juce::String enteredName() const;

    /** The preset name a typed text stands for: the text itself, less one trailing "." + extension in any
        letter case (the file gets its extension anyway). */
    static juce::String nameFromTyped (const juce::String& typed, const juce::String& extension);

    /** What the dialog says above the field: the prompt, or why it stays open. */
    static constexpr const char* prompt = "Please enter the name of the preset to save.";
    static constexpr const char* emptyNameMessage = "A preset needs a name: type one, or pick a listed preset to replace it.";

    /** Picks a listed preset, as a click on its row does. */
    void pickRow (int row);

    juce::ListBox presetListBox;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    /** "Save" and Return: ends the dialog with saveResult, unless the name is empty or blanks alone; then it
        stays open with the reason above the field. */
    void trySave();

    juce::StringArray presets;
    juce::String presetExtension;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSaveDialog)
};

} // namespace Gui
