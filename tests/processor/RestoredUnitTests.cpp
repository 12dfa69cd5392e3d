// A project opened where its unit is absent and saved again still names that unit and its preset, through
// any number of such rounds, until the instance is bound to another unit or the user chooses one.
#include "plugin/processor/PluginProcessor.h"
#include "plugin/presets/PresetManager.h"
#include "modules/vocabulary/Identifiers.h"
#include "modules/bounded_text/XmlText.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

using sva::test::MessageThread;

namespace
{
    const juce::String namedSerial ("SV20261213");
    const juce::String namedPreset ("Live/Hall A");

    juce::MemoryBlock stateNaming (const juce::String& serial, const juce::String& presetName)
    {
        juce::ValueTree tree ("SVA");
        if (serial.isNotEmpty())
            tree.setProperty (SERIAL, serial, nullptr);
        tree.setProperty (DEVICE_IP, "10.77.200.9", nullptr);
        tree.setProperty ("presetName", presetName, nullptr);
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", "1", nullptr);
        param.setProperty ("value", 42.0, nullptr);
        tree.appendChild (param, nullptr);

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    }

    juce::ValueTree saved (MVW::PluginProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto xml = MVW::XmlText::parseHostState (block.getData(), static_cast<int> (block.getSize()));
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    juce::MemoryBlock blockOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    }

    void restore (MVW::PluginProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        // The restore's check of the bound unit answers on the message thread: no unit here.
        MessageThread::pumpFor (200);
    }

    float knobValue (MVW::PluginProcessor& processor)
    {
        auto* knob = processor.apvts.getParameter ("1");
        return knob->convertFrom0to1 (knob->getValue());
    }
} // namespace

TEST (RestoredUnit, AProjectSavedAwayFromItsUnitKeepsNamingItRoundAfterRound)
{
    auto block = stateNaming (namedSerial, namedPreset);

    for (int round = 0; round < 4; ++round)
    {
        MVW::PluginProcessor processor;
        restore (processor, block);
        ASSERT_EQ (processor.getKnownSerial(), namedSerial) << "round " << round;

        const auto tree = saved (processor);
        ASSERT_TRUE (tree.isValid()) << "round " << round;
        EXPECT_EQ (tree.getProperty (SERIAL).toString(), namedSerial) << "round " << round;
        EXPECT_EQ (tree.getProperty ("presetName").toString(), namedPreset) << "round " << round;
        EXPECT_NEAR (knobValue (processor), 42.0f, 0.005f) << "round " << round;

        // Meanwhile the running tree names the unit the instance waits for.
        EXPECT_EQ (processor.apvts.state.getProperty (SERIAL).toString(), namedSerial) << "round " << round;

        block = blockOf (tree);
    }
}

TEST (RestoredUnit, TheNamedUnitIsKeptWhicheverUnitTheTreeHoldsMeanwhile)
{
    MVW::PluginProcessor processor;
    restore (processor, stateNaming (namedSerial, namedPreset));

    // A search wrote another unit's serial number into the tree, but the instance was not bound to it.
    processor.apvts.state.setProperty (SERIAL, "SV99999999", nullptr);
    EXPECT_EQ (saved (processor).getProperty (SERIAL).toString(), namedSerial);
}

TEST (RestoredUnit, APresetTheUserLoadsOrSavesSinceIsWhatTheStateNames)
{
    MVW::PluginProcessor processor;
    restore (processor, stateNaming (namedSerial, namedPreset));

    ASSERT_TRUE (processor.presetManager->savePreset ("Mine"));
    const auto tree = saved (processor);
    EXPECT_EQ (tree.getProperty ("presetName").toString(), "Mine");
    EXPECT_EQ (tree.getProperty (SERIAL).toString(), namedSerial);
}

TEST (RestoredUnit, AStateNamingNoUnitForgetsTheOneBefore)
{
    MVW::PluginProcessor processor;
    restore (processor, stateNaming (namedSerial, namedPreset));
    restore (processor, stateNaming ({}, {}));

    const auto tree = saved (processor);
    EXPECT_EQ (tree.getProperty (SERIAL).toString(), juce::String());
    EXPECT_EQ (tree.getProperty ("presetName").toString(), juce::String());
}

TEST (RestoredUnit, TheUsersChoiceOfAUnitEndsIt)
{
    MVW::PluginProcessor processor;
    restore (processor, stateNaming (namedSerial, namedPreset));

    // "Set IP Manually" with an address where nothing answers: the user has chosen, the unit is forgotten.
    processor.connectTo ("127.0.0.1");
    MessageThread::pumpFor (200);

    const auto tree = saved (processor);
    EXPECT_NE (tree.getProperty (SERIAL).toString(), namedSerial);
    EXPECT_NE (tree.getProperty ("presetName").toString(), namedPreset);

    // And it stays forgotten for later saves.
    EXPECT_NE (saved (processor).getProperty (SERIAL).toString(), namedSerial);
}
