#pragma once

#include "plugin/presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Gui
{

/** The preset bar at the top of the editor: Save, "<", the preset list, ">" and Delete. It works on the
    processor's preset manager and learns the current preset by asking it whenever it rebuilds or steps. */
class PresetPanel : public juce::Component,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener
{
public:
    /** A combo box that runs a callback right before its popup opens, so the list is read afresh. */
    class RefreshingComboBox : public juce::ComboBox
    {
    public:
        ~RefreshingComboBox() override;
        void showPopup() override;

        std::function<void()> onBeforePopup;
    };

    static constexpr int openPresetsFolderId = 1000000;

    explicit PresetPanel (Service::PresetManager& manager);
    ~PresetPanel() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    /** The preset name for a file chosen in the save dialog: its path below the presets folder with '/'
        between folders, or only its base name when it lies elsewhere. */
    juce::String presetNameFromFile (const juce::File& file) const;

    /** What the save dialog does once it has closed: nothing for a cancelled dialog (the empty file),
        otherwise save under the name that the file gives and rebuild the list. */
    void saveChosenFile (const juce::File& chosen);

    /** Shows the presets folder to the user; the system's file browser by default. */
    std::function<void (const juce::File&)> revealFolder = [] (const juce::File& folder) { folder.revealToUser(); };

private:
    void loadPresetList();
    void addPresetsToMenu (juce::PopupMenu& menu, const juce::String& prefix);
    void selectCurrentPreset();
    void stepPreset (int direction);
    void showSaveDialog();

    Service::PresetManager& presetManager;
    juce::TextButton saveButton { "Save" };
    juce::TextButton deleteButton { "Delete" };
    juce::TextButton previousPresetButton { "<" };
    juce::TextButton nextPresetButton { ">" };
    RefreshingComboBox presetList;
    juce::StringArray allPresets;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};

} // namespace Gui
