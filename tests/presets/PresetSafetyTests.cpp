// Nothing of the user's presets goes without the user saying so: a save that fails changes nothing, a
// deleted preset goes to the trash, and the bar asks before it replaces or deletes one.
#include "tests/presets/PresetTestSupport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestEnvironment.h"
#include "plugin/presets/PresetPanel.h"

#include <vector>

namespace
{
    // Whole file contents, used to show by comparing bytes whether a save or delete touched the
    // file.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

   #if ! JUCE_WINDOWS
    /** Where a preset moved to the trash lies. (On Windows it is the recycle bin, which the test does not read.) */
    juce::File trashedFile (const juce::String& name)
    {
        // Under the test's own local app data folder: files holds the moved content and info holds
        // a record for each file.
        return juce::File (juce::String (sva::test::expectedLocalAppDataFolder())).getChildFile ("Trash").getChildFile ("files").getChildFile (name);
    }

    juce::File trashRecord (const juce::String& name)
    {
        return juce::File (juce::String (sva::test::expectedLocalAppDataFolder())).getChildFile ("Trash").getChildFile ("info").getChildFile (name + ".trashinfo");
    }
   #endif

    // One recorded call to ask or tell; a call to tell leaves button empty.
    struct Question
    {
        juce::String title, text, button;
    };
} // namespace

class PresetSafety : public sva::test::PresetFixture
{
protected:
    void TearDown() override
    {
        // The panel is built on the manager, which the base TearDown destroys together with the
        // processor, so the panel has to go first.
        panel.reset();
        // The trash is emptied so that a later test, which expects names such as "Hall 2.fxb",
        // starts with nothing already there.
        juce::File (juce::String (sva::test::expectedLocalAppDataFolder())).getChildFile ("Trash").deleteRecursively();
        PresetFixture::TearDown();
    }

    /** A bar whose questions are answered with `answer` and recorded, as are its failure messages. */
    void makePanel (bool answer)
    {
        // Each call replaces the previous panel. The ask stub records the question and answers at
        // once, so its outcome can be checked as soon as the panel call returns.
        panel = std::make_unique<Gui::PresetPanel> (manager());
        panel->ask = [this, answer] (const juce::String& title, const juce::String& text, const juce::String& button,
                                     std::function<void (bool)> onAnswer)
        {
            questions.push_back ({ title, text, button });
            onAnswer (answer);
        };
        panel->tell = [this] (const juce::String& title, const juce::String& text) { messages.push_back ({ title, text, {} }); };
        panel->setSize (1060, 38);
    }

    void clickDelete()
    {
        // Finds the button whose text is "Delete" and calls buttonClicked directly. If there is no
        // such button, nothing happens and no question is recorded.
        for (auto* child : panel->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "Delete")
                panel->buttonClicked (b);
    }

    juce::String shownText()
    {
        // Reads the first combo box. A selected id of 0 means nothing is selected, so the box
        // shows its placeholder text, such as "No Preset Selected" after a delete.
        for (auto* child : panel->getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                return box->getSelectedId() == 0 ? box->getTextWhenNothingSelected() : box->getText();
        return "(no box)";
    }

    std::unique_ptr<Gui::PresetPanel> panel;
    std::vector<Question> questions;
    std::vector<Question> messages;
};

TEST_F (PresetSafety, SavingUnderAnExistingNameReplacesOnlyWhenTheUserAgrees)
{
    setParameter ("1", 10.0f);
    ASSERT_TRUE (manager().savePreset ("Hall B"));
    const auto file = presetsFolder().getChildFile ("Hall B.fxb");
    // The file's bytes as saved with the value 10, and the value then changed to 99, so a replaced
    // file contains value="99" and a kept one does not.
    const auto before = bytesOf (file);
    setParameter ("1", 99.0f);

    // The declined round comes first, because once an agreed round has replaced the file it would
    // already hold 99 and a decline could show nothing.
    for (const bool agree : { false, true })
    {
        SCOPED_TRACE (agree ? "agreed" : "declined");
        questions.clear();
        makePanel (agree);

        panel->saveUnderName ("Hall B");

        ASSERT_EQ (questions.size(), 1u);
        EXPECT_EQ (questions[0].button, "Replace");
        EXPECT_TRUE (questions[0].text.contains ("\"Hall B\"")) << questions[0].text;
        // The bytes stay the same exactly when the user declined.
        EXPECT_EQ (bytesOf (file) == before, ! agree);
        EXPECT_EQ (file.loadFileAsString().contains ("value=\"99"), agree);
        EXPECT_TRUE (messages.empty());
    }

    // The save dialog's choice takes the same road.
    questions.clear();
    makePanel (false);
    const auto replaced = bytesOf (file);
    // The dialog's path names the existing file and the answer is no, so the file keeps what the
    // agreed round wrote.
    panel->saveChosenFile (presetsFolder().getChildFile ("Hall B.fxb"));
    EXPECT_EQ (questions.size(), 1u);
    EXPECT_TRUE (bytesOf (file) == replaced);
}

TEST_F (PresetSafety, ANewNameSavesWithoutAQuestion)
{
    makePanel (false);
    // The slash puts the file in a Live subfolder. The bar shows only the last part of the name,
    // while the manager reports the whole of it.
    panel->saveUnderName ("Live/Fresh");
    EXPECT_TRUE (questions.empty());
    EXPECT_TRUE (presetsFolder().getChildFile ("Live").getChildFile ("Fresh.fxb").existsAsFile());
    EXPECT_EQ (manager().getCurrentPreset(), "Live/Fresh");
    EXPECT_EQ (shownText(), "Fresh");
}

TEST_F (PresetSafety, DeleteAsksNamingThePresetAndKeepsItWhenTheUserDeclines)
{
    ASSERT_TRUE (manager().savePreset ("Live/Hall"));
    const auto file = presetsFolder().getChildFile ("Live").getChildFile ("Hall.fxb");
    const auto before = bytesOf (file);

    makePanel (false);
    clickDelete();

    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].button, "Delete");
    EXPECT_TRUE (questions[0].text.contains ("\"Live/Hall\"")) << questions[0].text;
    EXPECT_TRUE (bytesOf (file) == before);
    EXPECT_EQ (manager().getCurrentPreset(), "Live/Hall");
    EXPECT_EQ (shownText(), "Hall");

    // No current preset: nothing to ask about.
    questions.clear();
    // The current preset is held in the state's presetName property, so emptying it leaves the bar
    // with no preset to delete.
    state().setProperty ("presetName", "", nullptr);
    clickDelete();
    EXPECT_TRUE (questions.empty());
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (PresetSafety, AnAgreedDeleteMovesThePresetToTheTrash)
{
    ASSERT_TRUE (manager().savePreset ("Live/Hall"));
    const auto file = presetsFolder().getChildFile ("Live").getChildFile ("Hall.fxb");
    const auto before = bytesOf (file);

    makePanel (true);
    clickDelete();

    EXPECT_FALSE (file.exists());
    EXPECT_EQ (manager().getCurrentPreset(), "");
    EXPECT_EQ (shownText(), "No Preset Selected");
    EXPECT_TRUE (messages.empty());
   #if ! JUCE_WINDOWS
    // The trash's own layout, which file browsers read to restore the file to where it was.
    EXPECT_TRUE (bytesOf (trashedFile ("Hall.fxb")) == before);
    // The record's first line, a Path line that ends in the file's old place under the presets
    // folder, and a DeletionDate line.
    const auto record = trashRecord ("Hall.fxb").loadFileAsString();
    EXPECT_TRUE (record.startsWith ("[Trash Info]\nPath=")) << record;
    EXPECT_TRUE (record.contains ("/Live/Hall.fxb\n")) << record;
    EXPECT_TRUE (record.contains ("\nDeletionDate=")) << record;

    // A second preset of that name gets a name of its own in the trash.
    ASSERT_TRUE (manager().savePreset ("Hall"));
    EXPECT_TRUE (manager().deletePreset ("Hall"));
    EXPECT_TRUE (trashedFile ("Hall 2.fxb").existsAsFile());
    EXPECT_TRUE (trashRecord ("Hall 2.fxb").existsAsFile());
    EXPECT_TRUE (bytesOf (trashedFile ("Hall.fxb")) == before);
   #endif
}

// One failing case. When blockedPath is null nothing is put in the way, and the save fails because
// of the name alone.
struct FailingSave
{
    // Prints the label, so the test output names the case rather than printing its fields.
    friend void PrintTo (const FailingSave& c, std::ostream* out) { sva::test::printCaseText (c.label, out); }

    const char* label;
    juce::String name;
    const char* blockedPath;   // what stands in the way, made before the save
    bool blockedIsFolder;
};

class FailedSave : public PresetSafety, public ::testing::WithParamInterface<FailingSave>
{
};

TEST_P (FailedSave, SaysSoAndChangesNothingTheBarShows)
{
    const auto& c = GetParam();
    // "Kept" is saved first, so it is the current preset that the failed save must leave shown.
    ASSERT_TRUE (manager().savePreset ("Kept"));
    if (c.blockedPath != nullptr)
    {
        const auto blocked = presetsFolder().getChildFile (c.blockedPath);
        // A folder stands where the preset file would go, with a file inside so that it is not
        // empty, or a plain file stands where the save needs a folder.
        ASSERT_TRUE (c.blockedIsFolder ? blocked.getChildFile ("inside.txt").create().wasOk() : blocked.replaceWithText ("user's file"));
    }
    // A recursive listing taken before the save. The same listing afterwards shows the failed save
    // neither left a file behind nor took one away.
    const auto listing = presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, true, "*");
    makePanel (true);
    ASSERT_EQ (shownText(), "Kept");

    panel->saveUnderName (c.name);

    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].title, "Preset Not Saved");
    EXPECT_EQ (manager().getCurrentPreset(), "Kept");
    EXPECT_EQ (shownText(), "Kept");
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, true, "*"), listing)
        << "the failed save left something behind or took something away";
    // The manager itself also refuses the name, so the failure does not come only from the bar.
    EXPECT_FALSE (manager().savePreset (c.name));
}

// 252 characters plus ".fxb" make 256, one more than a file name may have, and 400 is far past
// that. "Taken.fxb" is a folder where the file would go, and "Blocked" is a file where the
// subfolder would go.
INSTANTIATE_TEST_SUITE_P (Cases, FailedSave,
    ::testing::Values (FailingSave { "name_too_long_for_a_file_252_characters", juce::String::repeatedString ("n", 252), nullptr, false },
                       FailingSave { "name_of_400_characters", juce::String::repeatedString ("n", 400), nullptr, false },
                       FailingSave { "folder_where_the_file_goes", "Taken", "Taken.fxb", true },
                       FailingSave { "file_where_the_sub_folder_goes", "Blocked/Hall", "Blocked", false }),
    sva::test::namedBy<FailingSave> ([] (const FailingSave& c) { return std::string (c.label); }));

#if ! JUCE_WINDOWS
// Windows limits the whole path to 260 characters, which such a name leaves no room for.
TEST_F (PresetSafety, TheLongestNameAFileSystemTakesSaves)
{
    // 251 characters and ".fxb" are the 255 a file name may have; the save's temporary name is shorter.
    const auto name = juce::String::repeatedString ("n", 251);
    // The answer is yes, but a name that has no file yet should bring no question and no message.
    makePanel (true);
    panel->saveUnderName (name);
    EXPECT_TRUE (messages.empty());
    EXPECT_EQ (manager().getCurrentPreset(), name);
    EXPECT_TRUE (presetsFolder().getChildFile (name + ".fxb").existsAsFile());
}
#endif
