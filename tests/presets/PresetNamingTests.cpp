// Preset files as other programs and systems leave them: odd letter case in the extension, dots in names,
// sub-folders, a leading '~'. Whatever the list offers must load and delete by the name it shows; what load
// and delete refuse must not be offered.
#include "tests/presets/PresetTestSupport.h"
#include "tests/support/CaseNames.h"

#include <string>

using sva::test::PresetFixture;

namespace
{
    struct NamingCase
    {
        const char* path;     // below the presets folder
        const char* listedAs; // nullptr: not offered
    };

    void PrintTo (const NamingCase& c, std::ostream* out) { sva::test::printCaseText (c.path, out); }

    /** The file at a path below the folder, built by plain joining: juce::File::getChildFile would take a
        leading '~' for the home folder. */
    juce::File fileBelow (const juce::File& folder, const juce::String& relativePath)
    {
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString()
                           + relativePath.replaceCharacter ('/', juce::File::getSeparatorChar()));
    }

    juce::String presetWithLevel (int level)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SVA><PARAM id=\"1\" value=\"" + juce::String (level)
             + "\"/></SVA>\r\n";
    }

    class PresetNaming : public PresetFixture, public ::testing::WithParamInterface<NamingCase>
    {
    protected:
        juce::File writeBelowPresets (const juce::String& relativePath, int level)
        {
            const auto file = fileBelow (presetsFolder(), relativePath);
            EXPECT_TRUE (file.isAChildOf (presetsFolder())) << relativePath;
            EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk()) << relativePath;
            EXPECT_TRUE (file.replaceWithText (presetWithLevel (level))) << relativePath;
            return file;
        }
    };

    constexpr float levelBefore = 10.0f;
    constexpr int levelInFile = 201;
} // namespace

TEST_P (PresetNaming, TheListOffersExactlyWhatLoadsAndDeletes)
{
    const auto& c = GetParam();
   #if JUCE_WINDOWS
    if (juce::String (c.path).contains (" .. "))
        GTEST_SKIP() << "Windows drops the blanks and dots at the end of a folder name";
   #endif
    const auto file = writeBelowPresets (c.path, levelInFile);
    ASSERT_TRUE (file.existsAsFile()) << c.path;

    setParameter ("1", levelBefore);
    state().setProperty ("presetName", "Before", nullptr);

    const auto listed = manager().getAllPresets();

    if (c.listedAs == nullptr)
    {
        EXPECT_TRUE (listed.isEmpty()) << listed.joinIntoString (", ");

        // The name the file would have had is refused by load and delete alike.
        const auto relative = juce::String (c.path).upToLastOccurrenceOf (".", false, false);
        const auto before = stateAsText();
        manager().loadPreset (relative);
        manager().deletePreset (relative);
        EXPECT_EQ (stateAsText(), before);
        EXPECT_TRUE (file.existsAsFile());
        return;
    }

    ASSERT_EQ (listed, juce::StringArray ({ c.listedAs }));
    EXPECT_EQ (manager().getPresetFile (c.listedAs), file);

    manager().loadPreset (c.listedAs);
    EXPECT_FLOAT_EQ (parameter ("1"), (float) levelInFile);
    EXPECT_EQ (manager().getCurrentPreset(), c.listedAs);

    manager().deletePreset (c.listedAs);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (manager().getCurrentPreset(), "");
    EXPECT_TRUE (manager().getAllPresets().isEmpty());
}

TEST_P (PresetNaming, SavingUnderTheListedNameReplacesThatFileAndARefusedNameWritesNothing)
{
    const auto& c = GetParam();
   #if JUCE_WINDOWS
    if (juce::String (c.path).contains (" .. "))
        GTEST_SKIP() << "Windows drops the blanks and dots at the end of a folder name";
   #endif
    const auto file = writeBelowPresets (c.path, levelInFile);
    setParameter ("1", 33.0f);

    if (c.listedAs == nullptr)
    {
        // A name that is not offered is not saved under either: the file stays as it was, nothing is added.
        const auto before = file.loadFileAsString();
        manager().savePreset (juce::String (c.path).upToLastOccurrenceOf (".", false, false));
        EXPECT_EQ (file.loadFileAsString(), before);
        EXPECT_TRUE (manager().getAllPresets().isEmpty());
        return;
    }

    manager().savePreset (c.listedAs);

    // No second file next to it with the extension spelled otherwise.
    EXPECT_EQ (manager().getAllPresets(), juce::StringArray ({ c.listedAs }));
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("value=\"33")) << file.loadFileAsString();
}

INSTANTIATE_TEST_SUITE_P (Files, PresetNaming,
    ::testing::Values (NamingCase { "Hall.fxb", "Hall" },
                       NamingCase { "UP.FXB", "UP" },
                       NamingCase { "Mixed Case.FxB", "Mixed Case" },
                       NamingCase { "v1.2 Room.fxb", "v1.2 Room" },
                       NamingCase { "twice.fxb.FXB", "twice.fxb" },
                       NamingCase { "Live/Deep/Plate.Fxb", "Live/Deep/Plate" },
                       NamingCase { "Sub.Folder/a.b.FXB", "Sub.Folder/a.b" },
                       NamingCase { "Live/~tilde inside.fxb", "Live/~tilde inside" },
                       NamingCase { "~draft.fxb", nullptr },
                       NamingCase { "~/in a tilde folder.fxb", nullptr },
                       NamingCase { "~Up.FXB", nullptr },
                       NamingCase { " .. /dots folder.fxb", nullptr }),
    sva::test::namedBy<NamingCase> ([] (const NamingCase& c) { return std::string (c.path); }));

TEST_F (PresetFixture, OfTwoFilesWhoseExtensionsDifferInCaseOnlyOneIsOfferedAtATime)
{
    const auto lower = presetsFolder().getChildFile ("Twin.fxb");
    const auto upper = presetsFolder().getChildFile ("Twin.FXB");
    ASSERT_TRUE (upper.replaceWithText (presetWithLevel (150)));
    ASSERT_TRUE (lower.replaceWithText (presetWithLevel (60)));

    if (upper.loadFileAsString() == lower.loadFileAsString())
        GTEST_SKIP() << "the file system takes both names for one file";

    // The name leads to the file with the extension as written; that one is listed, once.
    EXPECT_EQ (manager().getAllPresets(), juce::StringArray ({ "Twin" }));
    manager().loadPreset ("Twin");
    EXPECT_FLOAT_EQ (parameter ("1"), 60.0f);

    // Once it is deleted, the name leads to the other one.
    manager().deletePreset ("Twin");
    EXPECT_FALSE (lower.exists());
    EXPECT_EQ (manager().getAllPresets(), juce::StringArray ({ "Twin" }));
    manager().loadPreset ("Twin");
    EXPECT_FLOAT_EQ (parameter ("1"), 150.0f);
    manager().deletePreset ("Twin");
    EXPECT_FALSE (upper.exists());
    EXPECT_TRUE (manager().getAllPresets().isEmpty());
}
