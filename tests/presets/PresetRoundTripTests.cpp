// A preset gives back what it was saved with (any text the state holds), its bounds never make the state
// too large to save and restore with the host, and the list offers exactly the files that load.
#include "tests/presets/PresetTestSupport.h"
#include "modules/vocabulary/Identifiers.h"
#include "modules/bounded_text/XmlText.h"
#include "tests/support/StateTextGenerator.h"

#include <string>
#include <vector>

#if ! defined (_WIN32)
 #include <sys/stat.h>
#endif

using sva::test::PresetFixture;

// Each of the 60 rounds saves a fresh set of note properties and one parameter value, spoils them,
// loads the preset back and expects the saved values again.
TEST_F (PresetFixture, GeneratedRootValuesAndParameterValuesComeBackFromAPreset)
{
    sva::test::StateTextGenerator texts (99);

    for (int round = 0; round < 60; ++round)
    {
        std::vector<std::pair<juce::Identifier, juce::String>> written;
        // The count comes from pick (1, 12), and the loop counts i down, so the names run from the
        // highest NoteN to Note0.
        for (int i = texts.pick (1, 12); --i >= 0;)
        {
            written.emplace_back ("Note" + juce::String (i), texts.next (256));
            state().setProperty (written.back().first, written.back().second, nullptr);
        }
        // A whole number over 100 gives at most two decimals (12345 becomes 123.45), which is why
        // the check below allows 0.005.
        const auto value = static_cast<float> (texts.pick (0, 25500)) / 100.0f;
        setParameter ("2", value);

        // Every saved value is overwritten after the save, so the expectations pass only if the
        // load really puts them back and not because nothing changed.
        manager().savePreset ("RoundTrip");
        for (const auto& [id, text] : written)
            state().setProperty (id, "changed", nullptr);
        setParameter ("2", 0.0f);

        manager().loadPreset ("RoundTrip");
        for (const auto& [id, text] : written)
            EXPECT_TRUE (state().getProperty (id).toString() == text) << "round " << round << ", " << id.toString();
        EXPECT_NEAR (parameter ("2"), value, 0.005f) << "round " << round;

        // Names repeat from round to round (Note0 is in every round), so removing them keeps a
        // later round's preset to that round's own properties.
        for (const auto& [id, text] : written)
            state().removeProperty (id, nullptr);
    }
}

TEST_F (PresetFixture, APresetAtTheSizeCapLoadsAndItsStateSavesAndRestoresWithTheHost)
{
    // Exactly the largest file a preset may be, nearly all of it one value of characters that the writer
    // spells longer (a double quote within single quotes becomes &quot;, a tab &#9;, a line break &#10;).
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SVA Note='";
    const std::string tail = "'><PARAM id=\"1\" value=\"42.0\"/></SVA>\r\n";
    constexpr std::size_t cap = 4 * 1024 * 1024;
    std::string value;
    // value.size() % 3 walks through the three-character literal, and the loop stops once head,
    // value and tail together fill the cap exactly.
    while (value.size() < cap - head.size() - tail.size())
        value += "\"\t\n"[value.size() % 3];
    const auto bytes = head + value + tail;
    ASSERT_EQ (bytes.size(), cap);

    const auto file = presetsFolder().getChildFile ("Big.fxb");
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    EXPECT_TRUE (manager().getAllPresets().contains ("Big"));

    manager().loadPreset ("Big");
    EXPECT_FLOAT_EQ (parameter ("1"), 42.0f);
    EXPECT_EQ (state().getProperty ("Note").toString().length(), static_cast<int> (value.size()));

    juce::MemoryBlock hostState;
    processor->getStateInformation (hostState);
    // The escaped host block comes out larger than the preset cap, so the host path must read
    // blocks that a preset file could never be.
    EXPECT_GT (hostState.getSize(), cap);

    const auto xml = MVW::XmlText::parseHostState (hostState.getData(), static_cast<int> (hostState.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->getStringAttribute ("Note") == juce::String (value));

    // A second processor that never saw the preset restores the block, so the round trip depends
    // on the block alone.
    MVW::PluginProcessor restoring;
    restoring.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
    auto* knob = restoring.apvts.getParameter ("1");
    EXPECT_FLOAT_EQ (knob->convertFrom0to1 (knob->getValue()), 42.0f);
}

TEST_F (PresetFixture, ElementsAPresetNeverWritesStayOutOfTheState)
{
    // The file has a child inside PARAM, an unknown element with a nested child, and then 5000
    // PARAM elements whose ids no parameter has.
    juce::String text = "<SVA Note=\"kept\"><PARAM id=\"1\" value=\"42.0\"><X/></PARAM><Unknown a=\"1\"><Deeper/></Unknown>";
    for (int i = 0; i < 5000; ++i)
        text << "<PARAM id=\"none" << i << "\"/>";
    text << "</SVA>";
    writePresetFile ("Stuffed.fxb", text);

    manager().loadPreset ("Stuffed");
    EXPECT_FLOAT_EQ (parameter ("1"), 42.0f);
    EXPECT_EQ (state().getProperty ("Note").toString(), "kept");
    EXPECT_FALSE (state().getChildWithName ("Unknown").isValid());
    EXPECT_FALSE (state().getChildWithProperty ("id", "1").getChildWithName ("X").isValid());

    int params = 0;
    for (const auto& child : state())
        params += child.hasType ("PARAM") ? 1 : 0;
    // However many PARAM elements the file holds, the state may keep at most 1033 of them.
    EXPECT_LE (params, 1024 + 9);
}

TEST_F (PresetFixture, TheListOffersNoFileThatLoadWouldNotRead)
{
    writePresetFile ("Fine.FxB", "<SVA><PARAM id=\"1\" value=\"42.0\"/></SVA>");

    const auto tooLarge = presetsFolder().getChildFile ("Huge.fxb");
    {
        juce::FileOutputStream out (tooLarge);
        ASSERT_TRUE (out.openedOk());
        // One byte past the 4 MiB cap used above, so the list must leave it out.
        out.writeRepeatedByte (' ', 4 * 1024 * 1024 + 1);
    }

#if ! defined (_WIN32)
    // A named pipe: opening one to read waits for a writer, so neither the list nor a load may
    // open it.
    ASSERT_EQ (::mkfifo (presetsFolder().getChildFile ("Pipe.fxb").getFullPathName().toRawUTF8(), 0600), 0);
#endif

    EXPECT_EQ (manager().getAllPresets(), juce::StringArray ({ "Fine" }));

    // Loading one that is not listed changes nothing and returns at once, even for a FIFO.
    const auto before = stateAsText();
    manager().loadPreset ("Huge");
    manager().loadPreset ("Pipe");
    EXPECT_EQ (stateAsText(), before);

    manager().loadPreset ("Fine");
    EXPECT_FLOAT_EQ (parameter ("1"), 42.0f);
}
