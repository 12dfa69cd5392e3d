#pragma once

#include "plugin/editor/WindowRegistry.h"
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

    /** What a greyed button says on hover: the whole bar waits for a unit; Delete also for a chosen preset. */
    static constexpr const char* noUnitHint = "Presets hold the unit's settings: they can be used once a unit is connected.";
    static constexpr const char* noPresetHint = "Choose a preset first: Delete moves the chosen preset to the trash.";

    explicit PresetPanel (Service::PresetManager& manager);
    ~PresetPanel() override;

    void resized() override;
    void enablementChanged() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    /** The preset name for a file chosen in the save dialog: its path below the presets folder with '/'
        between folders, or only its base name when it lies elsewhere. */
    juce::String presetNameFromFile (const juce::File& file) const;

    /** Saves under the name that a chosen file gives (nothing for the empty file, a cancelled choice), as
        saveUnderName does. */
    void saveChosenFile (const juce::File& chosen);

    /** Saves the current state under a name: at once when no preset has it, after the user has agreed when
        one has (declining leaves that preset as it is). A save that fails is told to the user and changes
        nothing the bar shows. The list is rebuilt after every save. An empty name does nothing. */
    void saveUnderName (const juce::String& name);

    /** What the Delete button does: after the user has agreed, moves the current preset's file to the
        trash and rebuilds the list (which it also does at once, whatever the answer). */
    void deleteCurrentPreset();

    /** Shows the presets folder to the user; the system's file browser by default. */
    std::function<void (const juce::File&)> revealFolder = [] (const juce::File& folder) { folder.revealToUser(); };

    /** Asks the user a question (title, question, the button that does it) and hands the answer on, later.
        By default a warning box over the editor, with that button and "Cancel". */
    std::function<void (const juce::String&, const juce::String&, const juce::String&, std::function<void (bool)>)> ask;

    /** Tells the user of a failure (title, message). By default a warning box over the editor. */
    std::function<void (const juce::String&, const juce::String&)> tell;

    /** The save dialog, while it is open. */
    juce::Component* openSaveDialog() const { return saveDialog.getComponent(); }

private:
    void loadPresetList();
    void addPresetsToMenu (juce::PopupMenu& menu, const juce::String& prefix);
    void selectCurrentPreset();
    void updateButtonHints();
    void stepPreset (int direction);
    void showSaveDialog();
    void saveNow (const juce::String& name);

    Service::PresetManager& presetManager;
    juce::TextButton saveButton { "Save" };
    juce::TextButton deleteButton { "Delete" };
    juce::TextButton previousPresetButton { "<" };
    juce::TextButton nextPresetButton { ">" };
    RefreshingComboBox presetList;
    juce::StringArray allPresets;
    juce::Component::SafePointer<juce::Component> saveDialog;
    MVW::WindowRegistry windows;   // the dialogs opened here close with the bar

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};

} // namespace Gui
