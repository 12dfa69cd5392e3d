// Loading presets into a running processor: what changes, what must not, and what the rest of the
// plug-in sees afterwards.
#include "tests/presets/PresetTestSupport.h"
#include "modules/vocabulary/Identifiers.h"

#include <clocale>
#include <cstdlib>
#include <map>
#include <string>

using sva::test::PresetFixture;

namespace
{
    // Looks only at direct children of the state, so a node of the same type deeper down is not
    // counted.
    int countChildren (const juce::ValueTree& tree, const juce::Identifier& type)
    {
        int count = 0;
        for (const auto& child : tree)
            count += child.hasType (type) ? 1 : 0;
        return count;
    }

    // Recurses into every child. For SVA > PARAM > MANUAL_OVERRIDE it returns 1 where
    // countChildren returns 0, which is how overrides nested under parameters are found.
    int countDescendants (const juce::ValueTree& tree, const juce::Identifier& type)
    {
        int count = 0;
        for (const auto& child : tree)
            count += (child.hasType (type) ? 1 : 0) + countDescendants (child, type);
        return count;
    }

    // Checks the "id" property of direct children of any type, so a parameter whose PARAM node
    // appears twice gives 2.
    int countParamsWithId (const juce::ValueTree& tree, const juce::String& id)
    {
        int count = 0;
        for (const auto& child : tree)
            count += child.getProperty ("id").toString() == id ? 1 : 0;
        return count;
    }

    // rootAttributes is placed into the start tag as it stands; an empty string gives "<SVA >",
    // which is still a well-formed tag.
    juce::String presetText (const juce::String& rootAttributes, const juce::String& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SVA " + rootAttributes + ">" + children + "</SVA>\r\n";
    }

    /** Sets the process's number locale to one with a decimal comma, as a host may do, and puts "C" back
        afterwards. Where no such locale is installed, one is compiled into the temporary folder. */
    class CommaDecimalLocale
    {
    public:
        // Installed names are tried first. Every failed try puts LC_NUMERIC back to "C", so a
        // locale without a comma never stays set.
        CommaDecimalLocale()
        {
            for (const auto* name : { "de_DE.UTF-8", "de_DE.utf8", "de-DE", "German" })
                if (trySet (name))
                    return;

           #if ! defined (_WIN32)
            // With no usable installed locale, de_DE is compiled with localedef into a "locales"
            // folder under the temporary folder.
            const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("locales");
            if (folder.createDirectory().wasOk())
            {
                const auto target = folder.getChildFile ("de_DE.UTF-8").getFullPathName();
                const auto command = "localedef -i de_DE -f UTF-8 '" + target + "' > /dev/null 2>&1";
                // Only a shell that cannot run at all stops here. A failed localedef is still
                // caught by trySet, which checks the decimal point itself.
                if (std::system (command.toRawUTF8()) != -1)
                {
                    // With LOCPATH set, setlocale looks up locale names in this folder, so the
                    // compiled locale can be found by its usual name.
                    setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
                    trySet ("de_DE.UTF-8");
                }
            }
           #endif
        }

        ~CommaDecimalLocale()
        {
            // Only LC_NUMERIC is reset, the one category the constructor changes.
            std::setlocale (LC_NUMERIC, "C");
        }

        // True only when a locale was set and its decimal point is a comma; the test skips when it
        // stays false.
        bool active = false;

    private:
        bool trySet (const char* name)
        {
            // A locale that exists but uses "." as its decimal point does not count, because it
            // would not exercise the comma case.
            active = std::setlocale (LC_NUMERIC, name) != nullptr && std::string (std::localeconv()->decimal_point) == ",";
            if (! active)
                std::setlocale (LC_NUMERIC, "C");
            return active;
        }
    };
} // namespace

// The file is written in the "C" locale and loaded under the comma locale. A locale-dependent
// reader such as strtod would stop at the '.' and give 127 instead of 127.5.
TEST_F (PresetFixture, ValuesLoadTheSameUnderAHostLocaleWithADecimalComma)
{
    setParameter ("2", 10.0f);
    writePresetFile ("Fraction.fxb", presetText ("", "<PARAM id=\"2\" value=\"127.5\"/><PARAM id=\"3\" value=\"64.25\"/>"));

    const CommaDecimalLocale locale;
    if (! locale.active)
        GTEST_SKIP() << "no locale with a decimal comma can be made on this system";

    manager().loadPreset ("Fraction");
    EXPECT_FLOAT_EQ (parameter ("2"), 127.5f);
    EXPECT_FLOAT_EQ (parameter ("3"), 64.25f);
}

// Everything is changed after the save, including connection data. The load must bring back the
// three parameters but keep the address, serial and connection flag set after the save.
TEST_F (PresetFixture, LoadBringsBackTheParametersAndKeepsTheConnection)
{
    setParameter ("1", 10.0f);
    setParameter ("2", 127.5f);
    setParameter ("0", 1.0f);
    // The file holds SN00000001. The later SN00000002 must survive the load, which shows SERIAL is
    // not taken from the file.
    state().setProperty (SERIAL, "SN00000001", nullptr);
    manager().savePreset ("A");

    setParameter ("1", 200.0f);
    setParameter ("2", 3.0f);
    setParameter ("0", 0.0f);
    state().setProperty (DEVICE_IP, "127.0.0.9", nullptr);
    state().setProperty (SERIAL, "SN00000002", nullptr);
    state().setProperty (CONNECTION, true, nullptr);

    manager().loadPreset ("A");

    EXPECT_FLOAT_EQ (parameter ("1"), 10.0f);
    EXPECT_FLOAT_EQ (parameter ("2"), 127.5f);
    EXPECT_FLOAT_EQ (parameter ("0"), 1.0f);
    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "127.0.0.9");
    EXPECT_EQ (state().getProperty (SERIAL).toString(), "SN00000002");
    EXPECT_TRUE (static_cast<bool> (state().getProperty (CONNECTION)));
    EXPECT_EQ (state().getProperty (DEVICE_NAME).toString(), "SVA");
    EXPECT_EQ (manager().getCurrentPreset(), "A");
    // One successful load is expected to count exactly one redirect on the processor.
    EXPECT_EQ (processor->redirects, 1);
}

TEST_F (PresetFixture, ExcludedPropertiesInAFileNeverReachTheState)
{
    // createCopy is a deep copy, so the comparison below is not affected by what the load does to
    // the live tree.
    const auto before = state().createCopy();
    writePresetFile ("Evil.fxb", presetText ("DEVICE_IP=\"1.2.3.4\" SERIAL=\"EVIL\" PLUGIN_INIT=\"0\" HTTP_PORT=\"1\" "
                                             "CONNECTION=\"1\" DEVICE_NAME=\"XXX\" APPDATA_PATH=\"/etc\" "
                                             "SLAVE_CONNECTED_IP=\"1.2.3.4\" UDP_JSON_DATA=\"x\" MANUAL_OVERRIDE=\"1\" "
                                             "COMP=\"5\"", {}));

    manager().loadPreset ("Evil");

    // Both presence and value are compared, so a property that was absent before must still be
    // absent after the load.
    for (const auto& property : Service::PresetManager::excludedProperties())
    {
        EXPECT_EQ (state().hasProperty (property), before.hasProperty (property)) << property.toString();
        EXPECT_EQ (state().getProperty (property), before.getProperty (property)) << property.toString();
    }

    // COMP is not excluded, so its value of 5 from the file must arrive; this proves the file was
    // really applied.
    EXPECT_EQ (static_cast<int> (state().getProperty (COMP)), 5); // not excluded: it travels
    EXPECT_EQ (manager().getCurrentPreset(), "Evil");
}

// The style is set to 0 before the save and to 1 before the load, so a load that applied it would
// give 0.
TEST_F (PresetFixture, ThePresetNeverChangesTheDeviceStyle)
{
    setParameter ("sva_style_green", 0.0f);
    manager().savePreset ("Blue");
    setParameter ("sva_style_green", 1.0f);

    manager().loadPreset ("Blue");
    EXPECT_FLOAT_EQ (parameter ("sva_style_green"), 1.0f);

    // A file that carries the style (twice, even) does not change it either: the current node replaces it.
    writePresetFile ("Styled.fxb", presetText ("", "<PARAM id=\"sva_style_green\" value=\"0\"/><PARAM id=\"1\" value=\"9\"/>"
                                                   "<PARAM id=\"sva_style_green\" value=\"0\"/>"));
    manager().loadPreset ("Styled");

    EXPECT_FLOAT_EQ (parameter ("sva_style_green"), 1.0f);
    EXPECT_FLOAT_EQ (parameter ("1"), 9.0f);
    // The file's two style nodes must not both be added: exactly one node remains, holding the
    // current value of 1.
    EXPECT_EQ (countParamsWithId (state(), "sva_style_green"), 1);
    EXPECT_DOUBLE_EQ (static_cast<double> (state().getChildWithProperty ("id", "sva_style_green").getProperty ("value")), 1.0);
}

// Nodes the file does not mention keep their values. A PARAM with an id that no parameter has (99)
// is still copied into the tree.
TEST_F (PresetFixture, UnknownParamNodesStayAndMissingNodesKeepTheirValues)
{
    setParameter ("2", 55.0f);
    setParameter ("3", 66.0f);
    writePresetFile ("Partial.fxb", presetText ("", "<PARAM id=\"1\" value=\"12\"/><PARAM id=\"99\" value=\"5\"/>"));

    manager().loadPreset ("Partial");

    EXPECT_FLOAT_EQ (parameter ("1"), 12.0f);
    EXPECT_FLOAT_EQ (parameter ("2"), 55.0f);
    EXPECT_FLOAT_EQ (parameter ("3"), 66.0f);
    EXPECT_EQ (state().getChildWithProperty ("id", "99").getProperty ("value").toString(), "5");

    // Every parameter is attached to a node of the new tree again.
    for (const auto* id : { "0", "1", "2", "3", "4", "5", "6", "7", "sva_style_green" })
        EXPECT_EQ (countParamsWithId (state(), id), 1) << id;

    // copyState writes the parameter values into the tree, so node "2" reads 1.0 only if parameter
    // 2 is attached to that node of the new tree.
    setParameter ("2", 1.0f);
    processor->apvts.copyState();
    EXPECT_DOUBLE_EQ (static_cast<double> (state().getChildWithProperty ("id", "2").getProperty ("value")), 1.0);
}

// The presetName in the file is ignored: both the manager and the tree's presetName report the
// name that was asked for.
TEST_F (PresetFixture, CurrentPresetIsTheRequestedNameWhateverTheFileSays)
{
    writePresetFile ("Live/Hall.fxb", presetText ("presetName=\"Something else\"", "<PARAM id=\"1\" value=\"4\"/>"));
    manager().loadPreset ("Live/Hall");

    EXPECT_EQ (manager().getCurrentPreset(), "Live/Hall");
    EXPECT_EQ (state().getProperty ("presetName").toString(), "Live/Hall");

    // The manager follows the new tree: a later change of address still forgets the preset.
    state().setProperty (DEVICE_IP, "127.0.0.6", nullptr);
    // Changing the device address clears the current preset. This only happens if the manager
    // listens to the tree the load put in place.
    EXPECT_EQ (manager().getCurrentPreset(), "");
}

TEST_F (PresetFixture, FilesThatAreNotPresetsChangeNothing)
{
    setParameter ("1", 42.0f);
    manager().savePreset ("Good");
    state().setProperty (DEVICE_IP, "127.0.0.4", nullptr);
    manager().loadPreset ("Good");
    const auto before = stateAsText();
    // This is a handle to the same tree, not a copy. The comparison at the end uses it to show the
    // tree object was never swapped.
    const auto treeBefore = state();

    // The list covers an empty file, blank lines, plain text, a missing end tag, an end tag that
    // does not match, a declaration only, an unterminated attribute and 100 unclosed elements.
    const juce::String broken[] = {
        "",
        "   \r\n",
        "not xml at all",
        "<SVA presetName=\"x\"><PARAM id=\"1\" value=\"3\"/>",
        "<SVA><PARAM id=\"1\" value=\"3\"></SVA>",
        "<?xml version=\"1.0\"?>",
        "<SVA attr=\"unterminated></SVA>",
        juce::String::repeatedString ("<a>", 100),
    };

    for (const auto& text : broken)
    {
        writePresetFile ("Broken.fxb", text);
        manager().loadPreset ("Broken");

        EXPECT_EQ (stateAsText(), before) << text;
        EXPECT_FLOAT_EQ (parameter ("1"), 42.0f) << text;
        // The preset stays "Good", the name set by the load above; a failed load must not clear
        // it.
        EXPECT_EQ (manager().getCurrentPreset(), "Good") << text;
    }

    // A name with no file, and a folder carrying the preset extension, must both leave the state
    // alone as well.
    manager().loadPreset ("Missing");
    presetsFolder().getChildFile ("Folder.fxb").createDirectory();
    manager().loadPreset ("Folder");

    EXPECT_EQ (stateAsText(), before);
    EXPECT_TRUE (state() == treeBefore); // still the same tree object: nothing was replaced
    // The count is still 1 from loading "Good"; no failed load may add a redirect.
    EXPECT_EQ (processor->redirects, 1);
}

// Values that are not numbers keep the current 100, and "1e999" is treated the same way. 300 and
// -3 end at 255 and 0, and " 17.25 " with spaces around it is accepted.
TEST_F (PresetFixture, ValuesThatAreNotNumbersKeepTheParameterAndOutOfRangeValuesAreClamped)
{
    for (const auto* id : { "1", "2", "3", "4", "5" })
        setParameter (id, 100.0f);

    writePresetFile ("Odd.fxb", presetText ("", "<PARAM id=\"1\" value=\"nan\"/><PARAM id=\"2\" value=\"abc\"/>"
                                                "<PARAM id=\"3\" value=\"1e999\"/><PARAM id=\"4\" value=\"300\"/>"
                                                "<PARAM id=\"5\" value=\"-3\"/><PARAM id=\"6\" value=\" 17.25 \"/>"));
    manager().loadPreset ("Odd");

    EXPECT_FLOAT_EQ (parameter ("1"), 100.0f);
    EXPECT_FLOAT_EQ (parameter ("2"), 100.0f);
    EXPECT_FLOAT_EQ (parameter ("3"), 100.0f);
    EXPECT_FLOAT_EQ (parameter ("4"), 255.0f);
    EXPECT_FLOAT_EQ (parameter ("5"), 0.0f);
    EXPECT_FLOAT_EQ (parameter ("6"), 17.25f);
}

TEST_F (PresetFixture, AnyRootTagLoadsButTheStateKeepsItsType)
{
    // The root is named Whatever, yet its attributes and PARAM children are applied while the
    // state keeps the type SVA.
    writePresetFile ("Other.fxb", "<Whatever COMP=\"2\"><PARAM id=\"1\" value=\"8\"/></Whatever>");
    manager().loadPreset ("Other");

    EXPECT_TRUE (state().hasType ("SVA"));
    EXPECT_FLOAT_EQ (parameter ("1"), 8.0f);
    EXPECT_EQ (static_cast<int> (state().getProperty (COMP)), 2);
}

// The file holds duplicate lists and override marks that must all be dropped. The state keeps one
// DEVICE_IP_LIST with only the entry added to the live state.
TEST_F (PresetFixture, EveryExcludedChildAndOverrideMarkInAFileIsDropped)
{
    writePresetFile ("Crowded.fxb",
                     presetText ("", "<PARAM id=\"1\" value=\"5\"><MANUAL_OVERRIDE MANUAL_OVERRIDE=\"1\"/>"
                                     "<MANUAL_OVERRIDE MANUAL_OVERRIDE=\"0\"/></PARAM>"
                                     "<DEVICE_IP_LIST><DEVICE_IP DEVICE_IP=\"6.6.6.6\" SERIAL=\"EVIL\"/></DEVICE_IP_LIST>"
                                     "<DEVICE_IP_LIST/><SERIAL_ARRAY/><SERIAL_ARRAY/><SERIAL_ARRAY/><DNAME_ARRAY/><DNAME_ARRAY/>"));
    // This entry exists only in the live state and must be the only one left after the load; the
    // file's own entry must not appear.
    state().getChildWithName (DEVICE_IP_LIST).appendChild (juce::ValueTree (DEVICE_IP).setProperty (DEVICE_IP, "127.0.0.7", nullptr)
                                                                                        .setProperty (SERIAL, "SN7", nullptr), nullptr);
    // This override sits on the live tree, not in the file, and it is gone after the load as well.
    state().getChildWithProperty ("id", "2").appendChild (juce::ValueTree (MANUAL_OVERRIDE), nullptr);

    manager().loadPreset ("Crowded");

    EXPECT_EQ (countChildren (state(), DEVICE_IP_LIST), 1);
    EXPECT_EQ (countChildren (state(), SERIAL_ARRAY), 0);
    EXPECT_EQ (countChildren (state(), DNAME_ARRAY), 0);
    EXPECT_EQ (countDescendants (state(), MANUAL_OVERRIDE), 0);

    const auto list = state().getChildWithName (DEVICE_IP_LIST);
    ASSERT_EQ (list.getNumChildren(), 1);
    EXPECT_EQ (list.getChild (0).getProperty (DEVICE_IP).toString(), "127.0.0.7");
    EXPECT_FLOAT_EQ (parameter ("1"), 5.0f);
}

TEST_F (PresetFixture, TheDeviceListStaysTheNodeThatDiscoveryRefills)
{
    // Discovery keeps a handle to its list node and refills that node after each search.
    auto discoveryHandle = state().getChildWithName (DEVICE_IP_LIST);
    ASSERT_TRUE (discoveryHandle.isValid());
    discoveryHandle.appendChild (juce::ValueTree (DEVICE_IP).setProperty (DEVICE_IP, "127.0.0.2", nullptr)
                                                            .setProperty (SERIAL, "SN2", nullptr), nullptr);
    manager().savePreset ("P");

    for (int load = 0; load < 3; ++load)
    {
        manager().loadPreset ("P");

        const auto list = state().getChildWithName (DEVICE_IP_LIST);
        // Compares tree objects, not contents: the list must be the very node discovery holds, on
        // each of three loads in a row.
        EXPECT_TRUE (list == discoveryHandle) << "load " << load;
        EXPECT_EQ (countChildren (state(), DEVICE_IP_LIST), 1);

        // A refill after the load shows up in the live state.
        const auto address = "127.0.1." + juce::String (load);
        discoveryHandle.removeAllChildren (nullptr);
        discoveryHandle.appendChild (juce::ValueTree (DEVICE_IP).setProperty (DEVICE_IP, address, nullptr)
                                                                .setProperty (SERIAL, "SN" + juce::String (load), nullptr), nullptr);

        ASSERT_EQ (state().getChildWithName (DEVICE_IP_LIST).getNumChildren(), 1);
        EXPECT_EQ (state().getChildWithName (DEVICE_IP_LIST).getChild (0).getProperty (DEVICE_IP).toString(), address);
        // copyState must show the refill too, so a save made after the load would include the new
        // entry.
        EXPECT_EQ (processor->apvts.copyState().getChildWithName (DEVICE_IP_LIST).getChild (0).getProperty (SERIAL).toString(),
                   "SN" + juce::String (load));
    }
}

TEST_F (PresetFixture, LoadedValuesReachTheParameterListener)
{
    setParameter ("1", 11.0f);
    setParameter ("5", 55.5f);
    setParameter ("0", 1.0f);
    manager().savePreset ("Sent");

    setParameter ("1", 1.0f);
    setParameter ("5", 2.0f);
    setParameter ("0", 0.0f);
    setParameter ("sva_style_green", 0.0f);
    // Clearing the list here means only changes caused by the load are counted.
    processor->parameterChanges.clear();

    manager().loadPreset ("Sent");

    std::map<juce::String, float> received;
    for (const auto& change : processor->parameterChanges)
        received[change.id] = change.value;

    // received is keyed by id, so a size of 3 means no id other than the three saved values was
    // reported.
    EXPECT_EQ (received.size(), 3u);
    EXPECT_FLOAT_EQ (received["1"], 11.0f);
    EXPECT_FLOAT_EQ (received["5"], 55.5f);
    EXPECT_FLOAT_EQ (received["0"], 1.0f);
    EXPECT_EQ (received.count ("sva_style_green"), 0u); // neither loaded nor forwarded
}

TEST_F (PresetFixture, TheProcessorKeepsListeningToTheNewTree)
{
    manager().savePreset ("L");
    manager().loadPreset ("L");
    ASSERT_EQ (processor->redirects, 1);
    // Cleared after the load so that only the change made next is checked.
    processor->changedProperties.clear();

    state().setProperty (UDP_CONNECTION_REASON, "Receiving data", nullptr);
    EXPECT_TRUE (processor->changedProperties.contains (UDP_CONNECTION_REASON));
}

TEST_F (PresetFixture, SaveLoadSaveGivesTheSameFile)
{
    setParameter ("1", 12.34f);
    setParameter ("7", 200.0f);
    setParameter ("0", 1.0f);
    state().setProperty (COMP, 4, nullptr);
    // The serial array and the override mark are added before the first save. Loading drops such
    // children, yet two more save rounds must still give the same bytes as the first.
    state().appendChild (juce::ValueTree (SERIAL_ARRAY), nullptr);
    state().getChildWithProperty ("id", "4").appendChild (juce::ValueTree (MANUAL_OVERRIDE), nullptr);

    manager().savePreset ("Live/Round");
    const auto file = manager().getPresetFile ("Live/Round");
    const auto first = file.loadFileAsString();

    manager().loadPreset ("Live/Round");
    manager().savePreset ("Live/Round");
    EXPECT_EQ (file.loadFileAsString(), first);

    manager().loadPreset ("Live/Round");
    manager().savePreset ("Live/Round");
    EXPECT_EQ (file.loadFileAsString(), first);
}
