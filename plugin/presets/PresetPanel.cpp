/*
 * Runs the preset bar: four buttons and a combo box whose menu mirrors the manager's preset names,
 * with names containing '/' grouped into nested sub-menus. allPresets is the listing the menu was
 * last built from, and each menu item id is that name's index plus one, so id 0 means no preset
 * and openPresetsFolderId lies outside the preset ids. Each action asks presetManager for the
 * current preset, then rebuilds or reselects the menu, which also refreshes the button hints.
 * Questions and failures go through the replaceable ask and tell callbacks, whose answers come
 * later, so every answer re-checks the panel through a SafePointer before touching it.
 */
#include "plugin/presets/PresetPanel.h"
#include "plugin/editor/EditorAlertWindow.h"
#include "plugin/presets/PresetSaveDialog.h"

namespace Gui
{

PresetPanel::RefreshingComboBox::~RefreshingComboBox() = default;

void PresetPanel::RefreshingComboBox::showPopup()
{
    // Rebuilding first means the popup shows presets that were added or removed since the last
    // rebuild.
    if (onBeforePopup)
        onBeforePopup();

    juce::ComboBox::showPopup();
}

PresetPanel::PresetPanel (Service::PresetManager& manager)
    : presetManager (manager)
{
    // All four buttons report to buttonClicked, which tells them apart by address.
    for (auto* button : { &saveButton, &deleteButton, &previousPresetButton, &nextPresetButton })
    {
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
        button->addListener (this);
    }

    presetList.setTextWhenNothingSelected ("No Preset Selected");
    presetList.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    presetList.onBeforePopup = [this] { loadPresetList(); };
    addAndMakeVisible (presetList);
    presetList.addListener (this);

    // By default both open an EditorAlertWindow over this panel and hand it to windows, which
    // keeps it; as public members, either can be replaced.
    ask = [this] (const juce::String& title, const juce::String& question, const juce::String& doButton,
                  std::function<void (bool)> onAnswer)
    {
        windows.adopt (EditorAlertWindow::ask (title, question, doButton, this, std::move (onAnswer)));
    };

    tell = [this] (const juce::String& title, const juce::String& message)
    {
        windows.adopt (EditorAlertWindow::showMessage (juce::MessageBoxIconType::WarningIcon, title, message, this));
    };

    // Fills the menu and selects the manager's current preset, so the box starts out in step with
    // it.
    loadPresetList();
}

PresetPanel::~PresetPanel()
{
    for (auto* button : { &saveButton, &deleteButton, &previousPresetButton, &nextPresetButton })
        button->removeListener (this);

    presetList.removeListener (this);
}

void PresetPanel::resized()
{
    // After a 4-pixel margin, the inner width is cut from the left into 20%, 10%, 40% and 10%, and
    // Delete takes the rest. For an inner width of 500: Save 100, < 50, list 200, > 50 and Delete
    // the last 100, each then inset by 4.
    auto container = getLocalBounds().reduced (4);
    const auto width = static_cast<float> (container.getWidth());
    const auto slice = [&] (float fraction) { return container.removeFromLeft (static_cast<int> (width * fraction)); };

    saveButton.setBounds (slice (0.2f).reduced (4));
    previousPresetButton.setBounds (slice (0.1f).reduced (4));
    presetList.setBounds (slice (0.4f).reduced (4));
    nextPresetButton.setBounds (slice (0.1f).reduced (4));
    deleteButton.setBounds (container.reduced (4));
}

void PresetPanel::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
        showSaveDialog();
    else if (button == &previousPresetButton)
        stepPreset (-1);
    else if (button == &nextPresetButton)
        stepPreset (1);
    else if (button == &deleteButton)
        deleteCurrentPreset();
}

void PresetPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &presetList)
        return;

    // Selections made in code use dontSendNotification, so this runs only when the user picks an
    // item.
    const auto id = presetList.getSelectedId();

    if (id == openPresetsFolderId)
    {
        // The folder item is an action, not a choice: the box goes back to the current preset.
        selectCurrentPreset();
        revealFolder (presetManager.getPresetsFolder());
    }
    else if (id >= 1 && id <= allPresets.size())
    {
        // Ids 1 to size map to allPresets[id - 1]; any other id, such as 0, loads nothing.
        presetManager.loadPreset (allPresets[id - 1]);
        updateButtonHints();
    }
}

void PresetPanel::showSaveDialog()
{
    // Only one save dialog at a time: while one is open, Save just brings it to the front.
    if (saveDialog != nullptr)
    {
        saveDialog->toFront (true);
        return;
    }

    auto* dialog = windows.adopt (new PresetSaveDialog (presetManager.getAllPresets(), presetManager.getCurrentPreset(), this,
                                                        presetManager.getExtension()));
    saveDialog = dialog;

    // The callback runs before the dialog is deleted, so the name can still be read from it.
    juce::Component::SafePointer<PresetPanel> safeThis (this);
    // The final true lets the modal machinery delete the dialog once it is dismissed. Only
    // saveResult counts as a save, and safeThis skips the save when the panel is already gone.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, dialog] (int result)
    {
        if (result == PresetSaveDialog::saveResult && safeThis != nullptr)
            safeThis->saveUnderName (dialog->enteredName());
    }), true);
}

void PresetPanel::saveChosenFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    saveUnderName (presetNameFromFile (chosen));
}

void PresetPanel::saveUnderName (const juce::String& name)
{
    if (name.isEmpty())
        return;

    // A new name is saved at once. An existing name waits for the user's answer, which may come
    // after the panel is gone.
    if (! presetManager.presetExists (name))
    {
        saveNow (name);
        return;
    }

    juce::Component::SafePointer<PresetPanel> safeThis (this);
    // name is captured by value because the answer arrives after this call has returned.
    ask ("Replace Preset", "A preset named \"" + name + "\" already exists.\nDo you want to replace it?", "Replace",
         [safeThis, name] (bool replace)
         {
             if (replace && safeThis != nullptr)
                 safeThis->saveNow (name);
         });
}

void PresetPanel::saveNow (const juce::String& name)
{
    const bool saved = presetManager.savePreset (name);
    // The list is rebuilt whether or not the save worked, so the menu follows the manager's
    // listing either way.
    loadPresetList();

    if (! saved)
        tell ("Preset Not Saved",
              "The preset \"" + name + "\" could not be saved: the name may be too long or not allowed, "
              "the presets folder may be read-only, or the disk may be full.");
}

void PresetPanel::deleteCurrentPreset()
{
    // Rebuilding first brings the menu, the selection and the Delete button in step with the
    // manager before anything is asked.
    loadPresetList();

    const auto name = presetManager.getCurrentPreset();
    // With no current preset there is nothing to delete, and no question is asked.
    if (name.isEmpty())
        return;

    juce::Component::SafePointer<PresetPanel> safeThis (this);
    ask ("Delete Preset", "Delete the preset \"" + name + "\"?\nIt goes to the trash, from where it can be restored.",
         "Delete", [safeThis, name] (bool confirmed)
         {
             if (! confirmed || safeThis == nullptr)
                 return;

             auto& panel = *safeThis;
             // The name captured when asking is the one deleted, even if another preset was loaded
             // while the question was open.
             const bool deleted = panel.presetManager.deletePreset (name);
             panel.loadPresetList();

             if (! deleted)
                 panel.tell ("Preset Not Deleted", "The preset \"" + name + "\" could not be moved to the trash. It is still there.");
         });
}

void PresetPanel::stepPreset (int direction)
{
    // The steps read a fresh listing but leave the menu's items as they are until the next rebuild.
    const auto presets = presetManager.getAllPresets();

    // With no presets at all, the box shows nothing selected and nothing is loaded.
    if (presets.isEmpty())
    {
        presetList.setSelectedId (0, juce::dontSendNotification);
        return;
    }

    // indexOf gives -1 when the current preset is not listed, so > lands on index 0 and < lands on
    // -2, which wraps to the last preset.
    const auto index = presets.indexOf (presetManager.getCurrentPreset());
    auto target = index + direction;

    // Stepping wraps around: with 3 presets, > from index 2 gives 3, which becomes 0, and < from 0
    // gives -1, which becomes 2.
    if (target < 0)
        target = presets.size() - 1;
    else if (target >= presets.size())
        target = 0;

    presetManager.loadPreset (presets[target]);
    presetList.setSelectedId (target + 1, juce::dontSendNotification);
    updateButtonHints();
}

void PresetPanel::loadPresetList()
{
    // Clearing without notification keeps comboBoxChanged from loading anything while the menu is
    // rebuilt.
    presetList.clear (juce::dontSendNotification);
    allPresets = presetManager.getAllPresets();

    auto& rootMenu = *presetList.getRootMenu();
    addPresetsToMenu (rootMenu, {});

    // Added as an item of its own: PopupMenu::addSeparator skips a separator at the top of an empty menu,
    // and the folder item should stand apart even when there are no presets.
    juce::PopupMenu::Item separator;
    separator.isSeparator = true;
    rootMenu.addItem (std::move (separator));
    rootMenu.addItem (openPresetsFolderId, "Open Presets Folder...", true, false);

    // Reselecting after the rebuild puts the current preset back in the box, or shows nothing when
    // it is not listed.
    selectCurrentPreset();
}

void PresetPanel::addPresetsToMenu (juce::PopupMenu& menu, const juce::String& prefix)
{
    // Sub-menus come first, then the presets of this level, both in listing order. For {"A",
    // "Live/Hall", "Live/Room"} and an empty prefix, the menu gets a "Live" sub-menu holding Hall
    // (id 2) and Room (id 3), followed by A (id 1).
    juce::StringArray folders;

    for (const auto& name : allPresets)
    {
        if (! name.startsWith (prefix))
            continue;

        const auto rest = name.substring (prefix.length());
        if (! rest.containsChar ('/'))
            continue;

        const auto folder = rest.upToFirstOccurrenceOf ("/", false, false);
        // Each folder is added once per level, at its first preset; the recursive call then
        // collects every entry below it.
        if (folders.contains (folder))
            continue;

        folders.add (folder);
        juce::PopupMenu subMenu;
        addPresetsToMenu (subMenu, prefix + folder + "/");
        menu.addSubMenu (folder, subMenu, true);
    }

    for (int i = 0; i < allPresets.size(); ++i)
    {
        const auto& name = allPresets[i];
        if (name.startsWith (prefix) && ! name.substring (prefix.length()).containsChar ('/'))
            menu.addItem (i + 1, name.substring (prefix.length()), true, false);
    }
}

void PresetPanel::selectCurrentPreset()
{
    const auto index = allPresets.indexOf (presetManager.getCurrentPreset());
    // A name that is not listed gives indexOf -1 and so id 0, which shows the "No Preset Selected"
    // text.
    presetList.setSelectedId (index + 1, juce::dontSendNotification);
    updateButtonHints();
}

void PresetPanel::enablementChanged()
{
    // Runs whenever the panel is enabled or disabled, so the hints follow the bar's state.
    updateButtonHints();
}

void PresetPanel::updateButtonHints()
{
    // A greyed button says on hover why it is greyed; an active one needs no word.
    const bool barEnabled = isEnabled();
    const bool presetChosen = presetManager.getCurrentPreset().isNotEmpty();
    // Delete is greyed whenever no preset is current, even while the bar itself is enabled.
    deleteButton.setEnabled (presetChosen);

    const juce::String noUnit = barEnabled ? juce::String() : juce::String (noUnitHint);
    saveButton.setTooltip (noUnit);
    previousPresetButton.setTooltip (noUnit);
    nextPresetButton.setTooltip (noUnit);
    presetList.setTooltip (noUnit);
    // Delete shows the no-unit hint while the bar is disabled; otherwise it shows the no-preset
    // hint only when no preset is chosen.
    deleteButton.setTooltip (! barEnabled ? noUnit : presetChosen ? juce::String() : juce::String (noPresetHint));
}

juce::String PresetPanel::presetNameFromFile (const juce::File& file) const
{
    const auto baseName = file.getFileNameWithoutExtension();
    const auto& folder = presetManager.getPresetsFolder();
    const auto parent = file.getParentDirectory();

    // Only a file in a sub-folder of the presets folder gets a path, with the platform separator
    // turned into '/'. For presets folder P, P/Live/Hall.fxb gives Live/Hall and P/A/B/x.fxb gives
    // A/B/x. A file directly in P, a file elsewhere, or an empty presets folder gives just the
    // base name.
    if (folder != juce::File() && file.isAChildOf (folder) && parent != folder)
        return parent.getRelativePathFrom (folder).replaceCharacter (juce::File::getSeparatorChar(), '/') + "/" + baseName;

    return baseName;
}

} // namespace Gui
