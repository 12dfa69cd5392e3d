// Saving, listing, deleting and naming presets, against real files in the temporary Documents folder.
#include "tests/presets/PresetTestSupport.h"
#include "modules/vocabulary/Identifiers.h"

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>
#else
 #include <unistd.h>
#endif

using sva::test::PresetFixture;

namespace
{
    // Gives the existing file a second directory entry that points at the same data, and returns
    // true only when the link is made. Writing through either name changes what both names read. A
    // save that writes a new file and renames it over the old name leaves the other name holding
    // the old contents.
    bool makeHardLink (const juce::File& existing, const juce::File& newName)
    {
       #if defined (_WIN32)
        // CreateHardLinkW takes the new name first and returns nonzero on success, the reverse of
        // the argument order of POSIX link.
        return CreateHardLinkW (newName.getFullPathName().toWideCharPointer(), existing.getFullPathName().toWideCharPointer(),
                                nullptr) != 0;
       #else
        // POSIX link takes the existing path first and returns 0 on success.
        return ::link (existing.getFullPathName().toRawUTF8(), newName.getFullPathName().toRawUTF8()) == 0;
       #endif
    }

    // Collects the element's own attribute names in order, so a test can check that no excluded
    // property was written onto the saved root.
    juce::StringArray attributeNames (const juce::XmlElement& element)
    {
        juce::StringArray names;
        for (int i = 0; i < element.getNumAttributes(); ++i)
            names.add (element.getAttributeName (i));
        return names;
    }

    // Counts the element itself plus every descendant with the tag, depth first. For example, an
    // SVA root whose two PARAM children hold one MANUAL_OVERRIDE each gives 2. This shows that
    // excluded children are gone at any depth, not only directly under the root.
    int countElementsNamed (const juce::XmlElement& element, const juce::String& tag)
    {
        int count = element.hasTagName (tag) ? 1 : 0;
        for (auto* child : element.getChildIterator())
            count += countElementsNamed (*child, tag);
        return count;
    }

    // Builds a MANUAL_OVERRIDE node that carries its flag in a property of the same name, the kind
    // of child a saved preset must drop.
    juce::ValueTree manualOverride (bool flag)
    {
        juce::ValueTree node (MANUAL_OVERRIDE);
        node.setProperty (MANUAL_OVERRIDE, flag, nullptr);
        return node;
    }
} // namespace

// Building the manager creates the presets folder. getPresetFile turns slashes in a name into
// nested folders and appends the fxb extension, keeping blanks as they are.
TEST_F (PresetFixture, PresetsFolderLivesBelowDocumentsAndExistsAfterConstruction)
{
    EXPECT_EQ (manager().getPresetsFolder(), presetsFolder());
    EXPECT_TRUE (presetsFolder().isDirectory());
    EXPECT_EQ (manager().getExtension(), "fxb");
    EXPECT_EQ (manager().getPresetFile ("Live/Hall A"), presetsFolder().getChildFile ("Live").getChildFile ("Hall A.fxb"));
}

// After construction the state holds exactly one DEVICE_IP_LIST child and no presetName property,
// so the current preset starts as an empty string.
TEST_F (PresetFixture, ManagerAdoptsOrCreatesTheDeviceListAndAddsNoPresetName)
{
    EXPECT_EQ (state().getChildWithName (DEVICE_IP_LIST).isValid(), true);
    int lists = 0;
    for (const auto& child : state())
        lists += child.hasType (DEVICE_IP_LIST) ? 1 : 0;
    EXPECT_EQ (lists, 1);
    EXPECT_FALSE (state().hasProperty ("presetName"));
    EXPECT_EQ (manager().getCurrentPreset(), "");
}

// Save, load and delete with an empty name must all do nothing: the state text stays the same, the
// folder stays empty and the processor's redirects counter stays 0.
TEST_F (PresetFixture, EmptyNameSavesLoadsAndDeletesNothing)
{
    setParameter ("1", 40.0f);
    const auto before = stateAsText();

    manager().savePreset ({});
    manager().loadPreset ({});
    manager().deletePreset ({});

    EXPECT_EQ (stateAsText(), before);
    EXPECT_EQ (presetsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (processor->redirects, 0);
}

TEST_F (PresetFixture, SaveWritesTheFilteredStateAsXml)
{
    // A state with everything that must stay out of a preset, including repeated excluded children.
    state().setProperty (SERIAL, "SN12345678", nullptr);
    state().setProperty (SLAVE_CONNECTED_IP, "127.0.0.9", nullptr);
    state().setProperty (UDP_JSON_DATA_KNOBS, "{\"knobs\":[]}", nullptr);
    state().setProperty (COMP, 3, nullptr);
    state().setProperty (BRIGHTNESS_SCREEN_LED, 10.0, nullptr);
    state().appendChild (juce::ValueTree (SERIAL_ARRAY), nullptr);
    state().appendChild (juce::ValueTree (SERIAL_ARRAY), nullptr);
    state().appendChild (juce::ValueTree (DNAME_ARRAY), nullptr);
    state().appendChild (juce::ValueTree (DEVICE_IP_LIST), nullptr);
    state().getChildWithName (DEVICE_IP_LIST).appendChild (juce::ValueTree (DEVICE_IP).setProperty (DEVICE_IP, "127.0.0.7", nullptr), nullptr);
    // Every PARAM child gets one override mark, and parameter 3 gets a second one below, so the
    // saved copy must drop repeated children, not just the first.
    for (auto child : state())
        if (child.hasType ("PARAM"))
            child.appendChild (manualOverride (true), nullptr);
    state().getChildWithProperty ("id", "3").appendChild (manualOverride (false), nullptr); // a repeated mark
    setParameter ("2", 127.5f);
    setParameter ("0", 1.0f);

    // A name with a folder part creates the Live subfolder. On success presetName is set on the
    // manager and in the live state, so the saved XML carries it too.
    manager().savePreset ("Live/Hall A");

    const auto file = presetsFolder().getChildFile ("Live").getChildFile ("Hall A.fxb");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (manager().getCurrentPreset(), "Live/Hall A");
    EXPECT_EQ (state().getProperty ("presetName").toString(), "Live/Hall A");

    const auto text = file.loadFileAsString();
    // The file must start with the XML declaration and end that line with CRLF.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("SVA"));

    const auto attributes = attributeNames (*xml);
    // No excluded property may appear among the root attributes, while ordinary ones such as COMP
    // and BRIGHTNESS_SCREEN_LED keep their values.
    for (const auto& excluded : Service::PresetManager::excludedProperties())
        EXPECT_FALSE (attributes.contains (excluded.toString())) << excluded.toString();
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Live/Hall A");
    EXPECT_EQ (xml->getIntAttribute ("COMP"), 3);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("BRIGHTNESS_SCREEN_LED"), 10.0);

    EXPECT_EQ (countElementsNamed (*xml, "MANUAL_OVERRIDE"), 0);
    for (const auto& type : Service::PresetManager::excludedChildTypes())
        EXPECT_EQ (countElementsNamed (*xml, type.toString()), 0) << type.toString();

    // The fixture's eight parameters, 0 to 7, must all be saved, each with the value setParameter
    // gave it.
    juce::StringArray ids;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        ids.add (param->getStringAttribute ("id"));
    ids.sort (false);
    EXPECT_EQ (ids, juce::StringArray ({ "0", "1", "2", "3", "4", "5", "6", "7" }));
    EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("id", "2")->getDoubleAttribute ("value"), 127.5);
    EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("id", "0")->getDoubleAttribute ("value"), 1.0);

    // The live state keeps all of it: only the copy is filtered.
    EXPECT_EQ (state().getProperty (SERIAL).toString(), "SN12345678");
    // Parameter 3 still has both override children in the live tree, so the filtering worked on a
    // copy.
    EXPECT_EQ (state().getChildWithProperty ("id", "3").getNumChildren(), 2);
}

// The save must write a new file and rename it over the old one, not truncate and rewrite the
// existing file.
TEST_F (PresetFixture, SaveReplacesTheFileInOneStepAndLeavesNoTemporaryBehind)
{
    setParameter ("1", 10.0f);
    manager().savePreset ("Hall");
    const auto file = presetsFolder().getChildFile ("Hall.fxb");
    const auto firstVersion = file.loadFileAsString();

    // A second name for the same data: a save that rewrote the file in place would change it too.
    const auto keeper = presetsFolder().getParentDirectory().getChildFile ("keeper.fxb");
    // The link sits one level above the presets folder, so the count of entries below that folder
    // sees only the preset itself.
    ASSERT_TRUE (makeHardLink (file, keeper));

    setParameter ("1", 20.0f);
    manager().savePreset ("Hall");

    // The keeper still reads the first version, so the second save replaced the directory entry
    // instead of writing through it.
    EXPECT_EQ (keeper.loadFileAsString(), firstVersion);
    EXPECT_NE (file.loadFileAsString(), firstVersion);
    EXPECT_DOUBLE_EQ (juce::parseXML (file)->getChildByAttribute ("id", "1")->getDoubleAttribute ("value"), 20.0);
    // Exactly one entry remains anywhere below the folder: the temporary file was renamed into
    // place, and nothing else was left behind.
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, true, "*").size(), 1);
    keeper.deleteFile();
}

TEST_F (PresetFixture, FailedSaveKeepsWhatWasThereAndLeavesNoTemporary)
{
    // A folder stands where the preset file would go: the write cannot replace it.
    presetsFolder().getChildFile ("Taken.fxb").getChildFile ("inside.txt").create();
    state().setProperty ("presetName", "Before", nullptr);

    // savePreset reports the failure as false instead of deleting the folder that stands in the
    // way.
    EXPECT_FALSE (manager().savePreset ("Taken"));

    EXPECT_TRUE (presetsFolder().getChildFile ("Taken.fxb").isDirectory());
    EXPECT_TRUE (presetsFolder().getChildFile ("Taken.fxb").getChildFile ("inside.txt").existsAsFile());
    // A search for files only, not recursive, finds none at the top level. Taken.fxb is a folder,
    // and no temporary file remains.
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 0);
    EXPECT_EQ (manager().getCurrentPreset(), "Before"); // nothing was written, so nothing changes
}

TEST_F (PresetFixture, ReplaceStepSwapsFilesButNeverTakesAFolderAway)
{
    // The step on its own, without the check that the save makes first: a folder that appears between that
    // check and the rename must survive too.
    const auto folder = presetsFolder();
    // The source is named like a save temporary, starting with a dot, which the listing leaves
    // out.
    const auto source = folder.getChildFile (".new.saving-1");
    const auto target = folder.getChildFile ("Old.fxb");
    ASSERT_TRUE (source.replaceWithText ("new"));
    ASSERT_TRUE (target.replaceWithText ("old"));

    // With a plain file as target, the target ends up with the source's text and the source name
    // is gone, as after a rename.
    EXPECT_TRUE (Service::PresetManager::replaceFile (source, target));
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_FALSE (source.exists());

    const auto taken = folder.getChildFile ("Taken.fxb");
    // Each round creates the folder and the source again, and removes the folder at the end, so
    // the empty-folder round starts clean.
    for (const bool withContents : { true, false })
    {
        SCOPED_TRACE (withContents ? "folder with a file in it" : "empty folder");
        ASSERT_TRUE (taken.createDirectory().wasOk());
        if (withContents)
        {
            ASSERT_TRUE (taken.getChildFile ("inside.txt").replaceWithText ("keep"));
        }
        ASSERT_TRUE (source.replaceWithText ("new"));

        EXPECT_FALSE (Service::PresetManager::replaceFile (source, taken));
        EXPECT_TRUE (taken.isDirectory());
        EXPECT_EQ (taken.getChildFile ("inside.txt").existsAsFile(), withContents);
        EXPECT_EQ (source.loadFileAsString(), "new"); // the caller still has its temporary to clean up

        ASSERT_TRUE (taken.deleteRecursively());
    }
    source.deleteFile();
}

// Files ending in fxb in any letter case are found in every subfolder. The .txt, .bak and
// dot-started temporary files are skipped, as is the folder named Folder.fxb. Names are relative,
// use forward slashes and drop the extension. The order is natural and ignores case: Preset 2
// before Preset 10, alpha before Beta, Live/deep before Live/Hall.
TEST_F (PresetFixture, ListingIsRecursiveNaturalAndCaseBlind)
{
    for (const auto* path : { "Preset 10.fxb", "Preset 2.fxb", "Beta.fxb", "alpha.fxb", "Live/Hall A.fxb",
                              "Live/deep/x.FXB", "notes.txt", "Live/readme.fxb.bak", ".Hall.fxb.saving-12ab" })
        writePresetFile (path, "<SVA/>");
    presetsFolder().getChildFile ("Folder.fxb").createDirectory(); // a folder is never a preset

    EXPECT_EQ (manager().getAllPresets(),
               juce::StringArray ({ "alpha", "Beta", "Live/deep/x", "Live/Hall A", "Preset 2", "Preset 10" }));
}

// A missing folder lists as empty instead of failing, and the next save creates the folder again.
TEST_F (PresetFixture, ListingOfAMissingFolderIsEmpty)
{
    presetsFolder().deleteRecursively();
    EXPECT_TRUE (manager().getAllPresets().isEmpty());

    manager().savePreset ("Back");
    EXPECT_EQ (manager().getAllPresets(), juce::StringArray ({ "Back" }));
}

TEST_F (PresetFixture, SavedPresetIsListedUnderItsName)
{
    manager().savePreset ("Live/Hall A");
    manager().savePreset ("Studio");
    EXPECT_EQ (manager().getAllPresets(), juce::StringArray ({ "Live/Hall A", "Studio" }));
}

TEST_F (PresetFixture, DeleteRemovesTheFileAndForgetsTheCurrentPresetOnlyOnSuccess)
{
    manager().savePreset ("One");
    manager().savePreset ("Two");
    ASSERT_EQ (manager().getCurrentPreset(), "Two");

    // Nothing was deleted, so the current preset stays Two.
    manager().deletePreset ("Missing");
    EXPECT_EQ (manager().getCurrentPreset(), "Two");

    // A folder that has the preset's name is not removed, and the manager treats this as a failed
    // delete.
    presetsFolder().getChildFile ("Dir.fxb").createDirectory();
    manager().deletePreset ("Dir");
    EXPECT_TRUE (presetsFolder().getChildFile ("Dir.fxb").isDirectory());
    EXPECT_EQ (manager().getCurrentPreset(), "Two");

    manager().deletePreset ("One"); // not the current one, but a successful delete all the same
    EXPECT_FALSE (presetsFolder().getChildFile ("One.fxb").exists());
    EXPECT_EQ (manager().getCurrentPreset(), "");

    manager().deletePreset ("Two");
    EXPECT_FALSE (presetsFolder().getChildFile ("Two.fxb").exists());
}

TEST_F (PresetFixture, NamesThatLeaveThePresetsFolderAreRefused)
{
    // A valid preset just outside the presets folder, which none of these names may reach.
    const auto outside = presetsFolder().getParentDirectory().getChildFile ("escape.fxb");
    manager().savePreset ("Inside");
    presetsFolder().getChildFile ("Inside.fxb").copyFileTo (outside);
    const auto outsideText = outside.loadFileAsString();
    // An absolute path in the temp folder, made unique by the tick count, stands for a name that
    // points outside the presets folder.
    const auto absolute = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sva-abs-" + juce::String (juce::Time::getHighResolutionTicks()));

    setParameter ("1", 77.0f);
    state().setProperty ("presetName", "Current", nullptr);
    const auto before = stateAsText();

    // Each name climbs out with "..", is absolute, starts with "~", uses a backslash, or puts
    // blanks or extra dots around dots. getPresetFile must return an empty File for every one, and
    // save, load and delete must then change nothing.
    const juce::String names[] = { "../escape", "a/../../escape", "sub/../../escape", "..", "../../../../tmp/x",
                                   absolute.getFullPathName(), "~/escape", "..\\escape", " .. /escape", ".../escape" };

    for (const auto& name : names)
    {
        EXPECT_EQ (manager().getPresetFile (name), juce::File()) << name;

        manager().savePreset (name);
        manager().loadPreset (name);
        manager().deletePreset (name);

        EXPECT_EQ (stateAsText(), before) << name;
        EXPECT_EQ (outside.loadFileAsString(), outsideText) << name;
    }

    // None of the refused names left a file behind: not next to the absolute path, and not two
    // levels above the presets folder.
    EXPECT_FALSE (absolute.withFileExtension ("fxb").exists());
    EXPECT_FALSE (presetsFolder().getParentDirectory().getParentDirectory().getChildFile ("escape.fxb").exists());
    EXPECT_EQ (processor->redirects, 0);
    outside.deleteFile();
}

TEST_F (PresetFixture, DeviceIpChangeForgetsTheCurrentPreset)
{
    manager().savePreset ("Hall");
    ASSERT_EQ (manager().getCurrentPreset(), "Hall");

    // Changing DEVICE_IP in the state alone clears the current preset on the manager and in the
    // state's presetName, so the manager must be listening to the state.
    state().setProperty (DEVICE_IP, "127.0.0.5", nullptr);
    EXPECT_EQ (manager().getCurrentPreset(), "");
    EXPECT_EQ (state().getProperty ("presetName").toString(), "");

    // Other properties leave it alone.
    manager().savePreset ("Hall");
    // A change to any other property keeps the current preset.
    state().setProperty (BRIGHTNESS_SCREEN_LED, 3.0, nullptr);
    EXPECT_EQ (manager().getCurrentPreset(), "Hall");
}
