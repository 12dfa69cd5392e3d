// Whatever the state tree holds comes back from the host state exactly as it was: any Unicode text,
// control characters and number-shaped text included, up to values of megabytes.
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "modules/bounded_text/XmlText.h"
#include "tests/support/MessageThread.h"
#include "tests/support/StateTextGenerator.h"

#include <gtest/gtest.h>

namespace
{
    // Wraps the tree's XML in the framework's binary block, the form a host keeps; readBack undoes
    // it.
    juce::MemoryBlock hostState (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    }

    juce::ValueTree readBack (const juce::MemoryBlock& block)
    {
        // Parsing goes through the plugin's host-state reader, and a null result gives an invalid
        // tree, so the tests' isValid assertions fail instead of dereferencing nothing.
        const auto xml = MVW::XmlText::parseHostState (block.getData(), static_cast<int> (block.getSize()));
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    // Builds a tree shaped like the plugin's state: fixed properties, a picked number of numbered
    // extra properties and PARAM children, and a one-entry unit list, with every text taken from
    // the generator.
    juce::ValueTree generatedState (sva::test::StateTextGenerator& texts, int valueLength)
    {
        juce::ValueTree tree ("SVA");
        tree.setProperty (SERIAL, texts.next (12), nullptr);
        tree.setProperty (UDP_JSON_DATA_KNOBS, texts.next (valueLength), nullptr);
        tree.setProperty ("presetName", texts.next (valueLength), nullptr);
        // Counts down from the picked number, so names run from the highest index to P0; a pick of
        // 0 adds none.
        for (int i = texts.pick (0, 40); --i >= 0;)
            tree.setProperty ("P" + juce::String (i), texts.next (valueLength), nullptr);

        for (int i = texts.pick (0, 10); --i >= 0;)
        {
            juce::ValueTree param ("PARAM");
            param.setProperty ("id", texts.next (8), nullptr);
            // The value is generated text rather than a number, so number-shaped strings must come
            // back as strings.
            param.setProperty ("value", texts.next (24), nullptr);
            tree.appendChild (param, nullptr);
        }

        juce::ValueTree list (DEVICE_IP_LIST);
        juce::ValueTree unit (DEVICE_IP);
        unit.setProperty (DEVICE_IP, texts.next (16), nullptr);
        unit.setProperty (SERIAL, texts.next (12), nullptr);
        list.appendChild (unit, nullptr);
        tree.appendChild (list, nullptr);
        return tree;
    }
} // namespace

TEST (HostStateRoundTrip, GeneratedTreesComeBackAsTheyWere)
{
    sva::test::StateTextGenerator texts (20261213);

    for (int round = 0; round < 300; ++round)
    {
        const auto tree = generatedState (texts, 64);
        const auto back = readBack (hostState (tree));
        ASSERT_TRUE (back.isValid()) << "round " << round;
        // isEquivalentTo compares properties and children in order, so one altered character, a
        // lost property or a moved child fails that round.
        EXPECT_TRUE (back.isEquivalentTo (tree)) << "round " << round;
    }
}

TEST (HostStateRoundTrip, ValuesOfMegabytesComeBackAsTheyWere)
{
    sva::test::StateTextGenerator texts (7);

    // Control characters are written as references of up to five bytes each, so a value of a few megabytes
    // makes a document many times that size.
    for (const auto& value : { texts.characters (3 * 1024 * 1024, 1, 0x1f), texts.characters (1024 * 1024, 1, 0x10ffff),
                               juce::String (std::string (4 * 1024 * 1024, '"')) })
    {
        // The three values test escaping: control characters, code points across the whole Unicode
        // range, and megabytes of quotes.
        juce::ValueTree tree ("SVA");
        tree.setProperty ("presetName", value, nullptr);
        const auto back = readBack (hostState (tree));
        ASSERT_TRUE (back.isValid());
        EXPECT_TRUE (back.getProperty ("presetName").toString() == value);
    }
}

TEST (HostStateRoundTrip, TheProcessorRestoresTheSerialAndTheValuesItSaved)
{
    sva::test::StateTextGenerator texts (42);
    // A second processor restores, so the values cannot come from an instance that already holds
    // them.
    MVW::PluginProcessor saving, restoring;

    for (int round = 0; round < 20; ++round)
    {
        const auto serial = texts.next (12);
        // A pick of 12345 gives 123.45: values from 0 to 255 in steps of 0.01, so the 0.005
        // tolerance below is half a step.
        const auto value = static_cast<float> (texts.pick (0, 25500)) / 100.0f;
        saving.apvts.state.setProperty (SERIAL, serial, nullptr);
        // The appended CR LF checks that line endings inside a value survive.
        saving.apvts.state.setProperty (UDP_JSON_DATA_KNOBS, texts.next (256) + "\r\n", nullptr);
        saving.apvts.state.setProperty ("presetName", texts.next (32), nullptr);
        auto* knob = saving.apvts.getParameter ("3");
        knob->setValueNotifyingHost (knob->convertTo0to1 (value));

        juce::MemoryBlock block;
        saving.getStateInformation (block);
        restoring.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        EXPECT_TRUE (restoring.getKnownSerial() == serial) << "round " << round;
        auto* restored = restoring.apvts.getParameter ("3");
        EXPECT_NEAR (restored->convertFrom0to1 (restored->getValue()), value, 0.005f) << "round " << round;
    }
}
