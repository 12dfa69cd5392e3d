// The preset bar, built headless on a real processor's preset manager.
#include "tests/presets/PresetTestSupport.h"
#include "plugin/presets/PresetPanel.h"

#include <stdexcept>

namespace
{
    // A flat copy of one popup menu item, enough to compare whole menus as text. subMenu points
    // into the menu it was read from, so it is valid only while that menu lives.
    struct MenuEntry
    {
        juce::String text;
        int id = 0;
        bool isSeparator = false;
        bool isSubMenu = false;
        bool enabled = false;
        bool ticked = false;
        const juce::PopupMenu* subMenu = nullptr;
    };

    // Reads only the top level of the menu, because the iterator is built with false for
    // recursion. Sub-menus are read by calling this again on an entry's subMenu.
    std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;
        for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        {
            const auto& item = it.getItem();
            entries.push_back ({ item.text, item.itemID, item.isSeparator, item.subMenu != nullptr, item.isEnabled,
                                 item.isTicked, item.subMenu.get() });
        }
        return entries;
    }

    // Turns a menu into text: "---" for a separator, "[name]" for a sub-menu and "text#id" for an
    // item, separated by spaces. For example: "[b] a#1 f#4 --- Open Presets Folder...#1000000".
    juce::String describe (const std::vector<MenuEntry>& entries)
    {
        juce::StringArray parts;
        for (const auto& e : entries)
            parts.add (e.isSeparator ? juce::String ("---")
                                     : e.isSubMenu ? "[" + e.text + "]" : e.text + "#" + juce::String (e.id));
        return parts.joinIntoString (" ");
    }

    // Whether the file system under the folder tells two names apart by case alone: Linux's usually does,
    // Windows' does not. Asked of the file system itself, since a build for one platform may meet either.
    bool namesAreCaseSensitiveIn (const juce::File& folder)
    {
        // It throws when the probe cannot be written, because a wrong guess about case would send
        // the test down the wrong branch.
        const auto probe = folder.getChildFile ("case-probe.tmp");
        if (! probe.replaceWithText ("probe"))
            throw std::runtime_error ("cannot write " + probe.getFullPathName().toStdString());

        // If the upper-case name finds the lower-case file, the file system folds case.
        const bool sensitive = ! folder.getChildFile ("CASE-PROBE.TMP").exists();
        probe.deleteFile();
        return sensitive;
    }
} // namespace

// Runs a real PresetPanel on the fixture's manager, with the panel's dialogs and folder reveal
// replaced by stubs so nothing reaches the user or the operating system.
class PresetPanelFixture : public sva::test::PresetFixture
{
protected:
    // Saving sets the current preset, so presetName is cleared afterwards and the panel starts
    // with nothing selected.
    void makePresets (std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
            manager().savePreset (name);
        state().setProperty ("presetName", "", nullptr);
    }

    void makePanel()
    {
        // The panel is built after the presets exist, so its first listing includes them. revealed
        // records every folder the panel asks to show.
        panel = std::make_unique<Gui::PresetPanel> (manager());
        panel->revealFolder = [this] (const juce::File& folder) { revealed.add (folder); };
        // Questions are answered yes: the bar's own behaviour after the user has agreed.
        panel->ask = [] (const juce::String&, const juce::String&, const juce::String&, std::function<void (bool)> onAnswer) { onAnswer (true); };
        panel->tell = [] (const juce::String&, const juce::String&) {};
        // This is the size the layout test's numbers are worked out for.
        panel->setSize (1060, 38);
    }

    // Throws instead of returning null, so a missing control fails the test at once.
    juce::TextButton& button (const juce::String& text)
    {
        for (auto* child : panel->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return *b;
        throw std::runtime_error ("no button " + text.toStdString());
    }

    Gui::PresetPanel::RefreshingComboBox& box()
    {
        for (auto* child : panel->getChildren())
            if (auto* b = dynamic_cast<Gui::PresetPanel::RefreshingComboBox*> (child))
                return *b;
        throw std::runtime_error ("no combo box");
    }

    // Calls the panel's handler directly, as a real click would through the button listener.
    void click (const juce::String& text) { panel->buttonClicked (&button (text)); }

    // The box as the user sees it: the chosen item's text, or the nothing-selected text.
    juce::String shownText()
    {
        // A selected id of 0 means nothing is chosen, so the placeholder text is what is shown.
        return box().getSelectedId() == 0 ? box().getTextWhenNothingSelected() : box().getText();
    }

    // The panel is destroyed before the fixture's own teardown, since it was built on the
    // fixture's manager.
    void TearDown() override
    {
        panel.reset();
        PresetFixture::TearDown();
    }

    std::unique_ptr<Gui::PresetPanel> panel;
    juce::Array<juce::File> revealed;
};

// Ids follow the manager's list order (a=1, b/c=2, b/d/e=3, f=4), but inside each menu the
// sub-menus come before the items. The folder item comes last, after a separator, with id 1000000.
// Every item is enabled and none is ticked.
TEST_F (PresetPanelFixture, MenuShowsSubMenusFirstThenItemsThenTheFolderItem)
{
    makePresets ({ "a", "b/c", "b/d/e", "f" });
    makePanel();

    const auto root = entriesOf (*box().getRootMenu());
    EXPECT_EQ (describe (root), "[b] a#1 f#4 --- Open Presets Folder...#1000000");
    ASSERT_EQ (root.size(), 5u);
    for (const auto& entry : root)
    {
        if (! entry.isSeparator)
        {
            EXPECT_TRUE (entry.enabled) << entry.text;
            EXPECT_FALSE (entry.ticked) << entry.text;
        }
    }

    const auto b = entriesOf (*root[0].subMenu);
    EXPECT_EQ (describe (b), "[d] c#2");
    const auto d = entriesOf (*b[0].subMenu);
    EXPECT_EQ (describe (d), "e#3");

    // Choosing e loads b/d/e and the box shows its last part.
    box().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (manager().getCurrentPreset(), "b/d/e");
    EXPECT_EQ (shownText(), "e");
}

TEST_F (PresetPanelFixture, FolderNamesFollowTheFileSystemsCaseAndKeepTheirFirstPlace)
{
    // Case is checked before any preset is saved, so the probe is the only file in the folder.
    const bool caseSensitive = namesAreCaseSensitiveIn (presetsFolder());
    makePresets ({ "x/1", "X/2", "y", "x/sub/3" });
    makePanel();

    const auto root = entriesOf (*box().getRootMenu());
    if (caseSensitive)
    {
        // Two folders. The natural sort is case-blind: x/1, X/2, x/sub/3, y. Each folder's sub-menu stands
        // where its first preset stands, and x/sub/3 joins x although X/2 comes between.
        ASSERT_EQ (manager().getAllPresets(), juce::StringArray ({ "x/1", "X/2", "x/sub/3", "y" }));
        EXPECT_EQ (describe (root), "[x] [X] y#4 --- Open Presets Folder...#1000000");
        ASSERT_EQ (root.size(), 5u);
        EXPECT_EQ (describe (entriesOf (*root[0].subMenu)), "[sub] 1#1");
        EXPECT_EQ (describe (entriesOf (*root[1].subMenu)), "2#2");
    }
    else
    {
        // "X" is the folder "x" made by the first save: one folder, named as it was made, holding all three.
        ASSERT_EQ (manager().getAllPresets(), juce::StringArray ({ "x/1", "x/2", "x/sub/3", "y" }));
        EXPECT_EQ (describe (root), "[x] y#4 --- Open Presets Folder...#1000000");
        ASSERT_EQ (root.size(), 4u);
        EXPECT_EQ (describe (entriesOf (*root[0].subMenu)), "[sub] 1#1 2#2");
    }

    // In both branches the first root entry is the x folder, and its first entry is the sub folder
    // holding preset 3.
    const auto x = entriesOf (*root[0].subMenu);
    ASSERT_FALSE (x.empty());
    EXPECT_EQ (describe (entriesOf (*x[0].subMenu)), "3#3");

    // Choosing an item loads the preset of that id, with the folder's case as the list has it.
    box().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (manager().getCurrentPreset(), "x/sub/3");
    box().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (manager().getCurrentPreset(), caseSensitive ? "X/2" : "x/2");
}

TEST_F (PresetPanelFixture, WithoutPresetsOnlyTheFolderItemIsOfferedAndStepsDoNothing)
{
    makePanel();

    EXPECT_EQ (describe (entriesOf (*box().getRootMenu())), "--- Open Presets Folder...#1000000");
    EXPECT_EQ (shownText(), "No Preset Selected");

    // With an empty list, both steps leave the selection at 0, load nothing and cause no redirect.
    click ("<");
    click (">");
    EXPECT_EQ (box().getSelectedId(), 0);
    EXPECT_EQ (manager().getCurrentPreset(), "");
    EXPECT_EQ (processor->redirects, 0);
}

// Worked out from 8 px margins and gaps: 8+202+8 = 218 for "<", 218+97+8 = 323 for the box,
// 323+412+8 = 743 for ">", 743+97+8 = 848 for Delete, and 848+204+8 = 1060. Every height is 38-16
// = 22.
TEST_F (PresetPanelFixture, LayoutOfA1060By38Bar)
{
    makePanel();

    struct Row { const char* control; juce::Rectangle<int> bounds; };
    const Row rows[] = {
        { "Save", { 8, 8, 202, 22 } },
        { "<", { 218, 8, 97, 22 } },
        { ">", { 743, 8, 97, 22 } },
        { "Delete", { 848, 8, 204, 22 } },
    };

    for (const auto& row : rows)
        EXPECT_EQ (button (row.control).getBounds(), row.bounds) << row.control;

    EXPECT_EQ (box().getBounds(), juce::Rectangle<int> (323, 8, 412, 22));
}

TEST_F (PresetPanelFixture, TinyBarGivesEmptyControlsInsteadOfNegativeSizes)
{
    makePanel();
    // At 10 by 6 the margins alone exceed the bar's size.
    panel->setSize (10, 6);

    for (auto* child : panel->getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
}

TEST_F (PresetPanelFixture, StepsWrapAroundAndStartFromTheEnds)
{
    makePresets ({ "P1", "P2", "P3" });
    makePanel();
    ASSERT_EQ (shownText(), "No Preset Selected");

    struct Step { const char* buttonText; const char* expected; };
    const Step steps[] = {
        { ">", "P1" }, // no current preset: the first
        { ">", "P2" },
        { ">", "P3" },
        { ">", "P1" }, // wraps from the last to the first
        { "<", "P3" }, // and back from the first to the last
        { "<", "P2" },
    };

    for (const auto& step : steps)
    {
        click (step.buttonText);
        EXPECT_EQ (manager().getCurrentPreset(), step.expected) << step.buttonText;
        EXPECT_EQ (shownText(), step.expected) << step.buttonText;
    }

    // Clearing presetName makes the manager forget P3, so the next step starts from the end again.
    state().setProperty ("presetName", "", nullptr);
    click ("<"); // no current preset: the last
    EXPECT_EQ (manager().getCurrentPreset(), "P3");
}

TEST_F (PresetPanelFixture, WithOnePresetBothStepsReloadIt)
{
    setParameter ("1", 30.0f);
    makePresets ({ "Only" });
    makePanel();

    for (const auto* direction : { "<", ">" })
    {
        // The parameter is moved away before each click, so getting 30 back shows the step
        // reloaded the file.
        setParameter ("1", 99.0f);
        click (direction);
        EXPECT_FLOAT_EQ (parameter ("1"), 30.0f) << direction;
        EXPECT_EQ (manager().getCurrentPreset(), "Only");
    }
}

// Steps read the folder afresh, but the menu items stay as built until the popup is about to open.
TEST_F (PresetPanelFixture, StepsUseAFreshListingWhileTheMenuKeepsItsItems)
{
    makePresets ({ "B", "D" });
    makePanel();
    click (">");
    ASSERT_EQ (manager().getCurrentPreset(), "B");

    // A preset appears behind the bar's back.
    manager().savePreset ("C");
    // Loading B makes B current again, while the box still holds the items built from B and D.
    manager().loadPreset ("B");
    ASSERT_EQ (describe (entriesOf (*box().getRootMenu())), "B#1 D#2 --- Open Presets Folder...#1000000");

    // The fresh list is B, C, D, so the step after B is C, at index 2.
    click (">");
    EXPECT_EQ (manager().getCurrentPreset(), "C");
    EXPECT_EQ (box().getSelectedId(), 2); // the new index, which the old items show as D
    EXPECT_EQ (describe (entriesOf (*box().getRootMenu())), "B#1 D#2 --- Open Presets Folder...#1000000");

    // Opening the popup reads the folder again.
    ASSERT_TRUE (box().onBeforePopup != nullptr);
    // The hook reads the folder and rebuilds the items, so C gets id 2 and D moves to id 3.
    box().onBeforePopup();
    EXPECT_EQ (describe (entriesOf (*box().getRootMenu())), "B#1 C#2 D#3 --- Open Presets Folder...#1000000");
    EXPECT_EQ (shownText(), "C");
}

TEST_F (PresetPanelFixture, FolderItemRevealsTheFolderAndKeepsTheCurrentPresetShown)
{
    makePresets ({ "A", "B" });
    manager().loadPreset ("B");
    makePanel();
    ASSERT_EQ (shownText(), "B");
    const auto redirectsBefore = processor->redirects;

    // The folder item passes the presets folder to revealFolder, then restores the shown preset
    // without loading anything, so redirects do not change.
    box().setSelectedId (Gui::PresetPanel::openPresetsFolderId, juce::sendNotificationSync);

    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0], presetsFolder());
    EXPECT_EQ (shownText(), "B");
    EXPECT_EQ (manager().getCurrentPreset(), "B");
    EXPECT_EQ (processor->redirects, redirectsBefore);
}

TEST_F (PresetPanelFixture, DeleteRemovesTheCurrentPresetAndRebuildsTheList)
{
    makePresets ({ "A", "B" });
    manager().loadPreset ("A");
    makePanel();

    // The ask stub answers yes, so the current preset's file is removed.
    click ("Delete");

    EXPECT_FALSE (presetsFolder().getChildFile ("A.fxb").exists());
    EXPECT_EQ (manager().getCurrentPreset(), "");
    EXPECT_EQ (describe (entriesOf (*box().getRootMenu())), "B#1 --- Open Presets Folder...#1000000");
    EXPECT_EQ (shownText(), "No Preset Selected");
}

TEST_F (PresetPanelFixture, DeleteWithoutACurrentPresetDeletesNothingButRebuilds)
{
    makePresets ({ "A" });
    makePanel();
    // Z is saved behind the bar's back, so its appearance in the menu shows that Delete rebuilds
    // the list even when it deletes nothing.
    manager().savePreset ("Z");
    state().setProperty ("presetName", "", nullptr);

    click ("Delete");

    EXPECT_TRUE (presetsFolder().getChildFile ("A.fxb").existsAsFile());
    EXPECT_TRUE (presetsFolder().getChildFile ("Z.fxb").existsAsFile());
    EXPECT_EQ (describe (entriesOf (*box().getRootMenu())), "A#1 Z#2 --- Open Presets Folder...#1000000");
    EXPECT_EQ (shownText(), "No Preset Selected");
}

// Inside the presets folder, the name is the relative path with slashes and only the last
// extension removed, so Hall.v2.fxb gives Hall.v2. Outside the folder, only the bare file name is
// kept.
TEST_F (PresetPanelFixture, PresetNameFromTheChosenFile)
{
    makePanel();
    const auto folder = presetsFolder();
    const auto elsewhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("elsewhere");

    struct Case { juce::File file; const char* expected; };
    const Case cases[] = {
        { folder.getChildFile ("Hall.fxb"), "Hall" },
        { folder.getChildFile ("Hall.txt"), "Hall" },
        { folder.getChildFile ("Hall"), "Hall" },
        { folder.getChildFile ("Live").getChildFile ("Hall.fxb"), "Live/Hall" },
        { folder.getChildFile ("Live").getChildFile ("Big").getChildFile ("Hall.v2.fxb"), "Live/Big/Hall.v2" },
        { elsewhere.getChildFile ("Other.fxb"), "Other" },
        { elsewhere.getChildFile ("Live").getChildFile ("Other.txt"), "Other" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (panel->presetNameFromFile (c.file), c.expected) << c.file.getFullPathName();
}

TEST_F (PresetPanelFixture, ChosenFileIsSavedAndSelected)
{
    makePanel();

    // An empty File stands for a cancelled dialog, and nothing is saved.
    panel->saveChosenFile (juce::File()); // cancelled
    EXPECT_TRUE (manager().getAllPresets().isEmpty());
    EXPECT_EQ (manager().getCurrentPreset(), "");

    // Whatever extension was chosen, the file is saved with fxb.
    panel->saveChosenFile (presetsFolder().getChildFile ("Live").getChildFile ("Hall.txt"));
    EXPECT_TRUE (presetsFolder().getChildFile ("Live").getChildFile ("Hall.fxb").existsAsFile());
    EXPECT_EQ (manager().getCurrentPreset(), "Live/Hall");
    EXPECT_EQ (shownText(), "Hall");

    // A file outside the folder is saved under its bare name at the top of the presets folder.
    // Outside gets id 2 because Live/Hall holds id 1.
    panel->saveChosenFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Outside.fxb"));
    EXPECT_TRUE (presetsFolder().getChildFile ("Outside.fxb").existsAsFile());
    EXPECT_EQ (describe (entriesOf (*box().getRootMenu())), "[Live] Outside#2 --- Open Presets Folder...#1000000");
    EXPECT_EQ (shownText(), "Outside");
}

// Live/B is id 2 in the list order A, Live/B, so the new bar selects it and shows its last part.
TEST_F (PresetPanelFixture, ANewBarSelectsTheCurrentPreset)
{
    makePresets ({ "A", "Live/B" });
    manager().loadPreset ("Live/B");
    makePanel();
    EXPECT_EQ (shownText(), "B");
    EXPECT_EQ (box().getSelectedId(), 2);
}
