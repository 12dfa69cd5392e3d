// The project's state: saved with the host, restored into a new instance, sent to the unit once bound.
#include "tests/connection/ConnectionFixture.h"

#include <cmath>

using namespace sva::test;


TEST_F (ConnectionFixture, ARestoredProjectIsSentToItsUnitOnceThatUnitAppears)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    const auto saved = stateNaming ("SVPROJ0001");

    MVW::PluginProcessor processor;
    // Restored before any unit is on the network, so the checks below show what restoring alone
    // does: the parameters take the project's values at once, the serial becomes the known one,
    // stateRestored is set and PLUGIN_INIT stays false.
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (const auto& knob : projectValues())
        EXPECT_FLOAT_EQ (plainValue (processor, knob.id), knob.value) << knob.id;
    EXPECT_EQ (processor.getKnownSerial(), "SVPROJ0001");
    EXPECT_TRUE (processor.stateRestored);
    EXPECT_FALSE (static_cast<bool> (processor.apvts.state.getProperty (PLUGIN_INIT)));

    // The unit appears only now; a decoy with another serial number answers too.
    MessageThread::pumpFor (1500);
    // The decoy comes first, at the lower address, so only a choice made by serial number binds
    // the instance to the project's unit at 10.77.1.3.
    auto* decoy = startUnit (2, "SVDECOY001");
    auto* unit = startUnit (3, "SVPROJ0001");
    ASSERT_TRUE (decoy != nullptr && unit != nullptr);

    ASSERT_TRUE (waitUntilBoundTo (processor, "10.77.1.3", 40000));
    ASSERT_TRUE (pumpReadingUnit (*unit, [&] { return knobValuesReceived (*unit).size() == 8; }, 10000));

    const auto received = knobValuesReceived (*unit);
    for (const auto& knob : projectValues())
        EXPECT_EQ (received.at (knob.id), knob.asSent) << knob.id;
    EXPECT_TRUE (knobValuesReceived (*decoy).empty());
    // The flag is expected cleared once the project has gone to its unit.
    EXPECT_FALSE (processor.stateRestored);

    // The unit's reports, which carried its old positions, do not undo the project's values.
    MessageThread::pumpFor (1000);
    // After a second of reports from the unit, the parameters must still hold the project's values
    // and not the unit's positions.
    for (const auto& knob : projectValues())
        EXPECT_FLOAT_EQ (plainValue (processor, knob.id), knob.value) << knob.id;
}

TEST_F (ConnectionFixture, GarbageHostStateIsIgnoredOrClamped)
{
    MVW::PluginProcessor processor;
    // Knob 2 at 12 is a marker: each block that must be ignored has to leave it at 12.
    setPlainValue (processor, "2", 12.0f);

    // Frames XML text as a header int, a length that counts the text's UTF-8 bytes plus one for
    // the trailing zero byte, the text, then that zero byte; "<a/>" gives a length of 5.
    auto wrap = [] (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356); // "VC2!"
        out.writeInt (static_cast<int> (xmlText.getNumBytesAsUTF8() + 1));
        out << xmlText;
        out.writeByte (0);
        out.flush();
        return block;
    };

    // Each block fails a different check: too short for a header, wrong header bytes, XML that
    // never closes, and a root tag other than SVA.
    const juce::MemoryBlock ignored[] = {
        juce::MemoryBlock ("VC2", 3),
        juce::MemoryBlock ("XXXX\x10\0\0\0<SVA/>", 14),
        wrap ("<SVA><PARAM id='2' value='1'"),
        wrap ("<NotSVA><PARAM id=\"2\" value=\"1\"/></NotSVA>"),
    };
    for (const auto& block : ignored)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_FLOAT_EQ (plainValue (processor, "2"), 12.0f);
    }

    // The test expects this lowercase root to be taken; its entries cover a value above range, one
    // below, a non-number, an unknown id, a missing id and a missing value.
    const auto clamped = wrap ("<sva><PARAM id=\"2\" value=\"300\"/><PARAM id=\"4\" value=\"-5\"/>"
                               "<PARAM id=\"6\" value=\"nan\"/><PARAM id=\"99\" value=\"1\"/><PARAM value=\"3\"/>"
                               "<PARAM id=\"1\"/></sva>");
    // Knob 1 is set to 77 first, so reading 0 afterwards shows that the entry without a value
    // reset it.
    setPlainValue (processor, "1", 77.0f);
    processor.setStateInformation (clamped.getData(), static_cast<int> (clamped.getSize()));
    // 300 is clamped to 255 and -5 to 0; "nan" must give some finite value.
    EXPECT_FLOAT_EQ (plainValue (processor, "2"), 255.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "4"), 0.0f);
    EXPECT_TRUE (std::isfinite (plainValue (processor, "6")));
    EXPECT_FLOAT_EQ (plainValue (processor, "1"), 0.0f); // no value: 0
    // The block carries no serial, so the known serial ends up empty.
    EXPECT_EQ (processor.getKnownSerial(), "");
}

TEST_F (ConnectionFixture, TheDeviceSettingsFileIsWrittenOnlyWhenUnitsAreKnown)
{
    MVW::PluginProcessor processor;
    const juce::File folder (processor.apvts.state.getProperty (APPDATA_PATH).toString());
    const auto file = folder.getChildFile ("device_settings.xml");
    // The folder is deleted first, so the file's existence reflects only the saves made here.
    folder.deleteRecursively();

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    EXPECT_FALSE (file.exists());

    auto list = processor.apvts.state.getChildWithName (DEVICE_IP_LIST);
    juce::ValueTree entry (DEVICE_IP);
    entry.setProperty (DEVICE_IP, "10.77.1.2", nullptr);
    entry.setProperty (SERIAL, "SVFILE0001", nullptr);
    list.appendChild (entry, nullptr);
    processor.apvts.state.setProperty (SERIAL, "SVFILE0001", nullptr);

    // With one listed unit and a serial set, this save is expected to write the file.
    processor.getStateInformation (block);
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MVWState");
    EXPECT_EQ (xml->getStringAttribute ("SERIAL"), "SVFILE0001");
    const auto* savedList = xml->getChildByName ("DEVICE_IP_LIST");
    ASSERT_NE (savedList, nullptr);
    ASSERT_EQ (savedList->getNumChildElements(), 1);
    EXPECT_EQ (savedList->getChildElement (0)->getStringAttribute ("DEVICE_IP"), "10.77.1.2");
}
