// Text that becomes a number: what a host types into a parameter, and the editor's settings as presets and
// host states bring them. Every such text is read with a bounded exponent and lands within its range: far
// beyond an end it gives that end, never a value wrapped around.
#include "plugin/editor/LabeledSlider.h"
#include "plugin/presets/PresetManager.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/shared/SettingsProperties.h"
#include "tests/support/CaseNames.h"
#include "tests/support/MessageThread.h"
#include "tests/support/StateTreeTestProcessor.h"

#include <gtest/gtest.h>

using sva::test::MessageThread;

namespace
{
    struct TextCase
    {
        const char* text;
        float knob;   // the plain value of a knob parameter
        bool bypass;  // the bypass switch
        double setting; // a settings property, within 0 to 10
    };

    void PrintTo (const TextCase& c, std::ostream* out) { sva::test::printCaseText (c.text, out); }

    const TextCase textCases[] = {
        { "127.5", 127.5f, true, 10.0 },
        { "7.25", 7.25f, true, 7.25 },
        { "  64", 64.0f, true, 10.0 },
        { "0.5", 0.5f, false, 0.5 },
        { "300", 255.0f, true, 10.0 },
        { "-5", 0.0f, true, 0.0 },
        { "1e4294967297", 255.0f, true, 10.0 },   // the framework's reader wraps this exponent to 1
        { "1e-4294967295", 0.0f, false, 0.0 },    // ... and this one to 1
        { "1e999999999999", 255.0f, true, 10.0 }, // ... and this one to a negative exponent
        { "-1e999999999999", 0.0f, true, 0.0 },
        { "4294967296", 255.0f, true, 10.0 },     // its integer reader wraps this digit run to 0
        { "18446744073709551617", 255.0f, true, 10.0 },
        { "abc", 0.0f, false, 0.0 },
        { "nan", 0.0f, false, 0.0 },
        { "inf", 255.0f, true, 10.0 },
        { "", 0.0f, false, 0.0 },
    };

    class NumberText : public ::testing::TestWithParam<TextCase> {};
} // namespace

TEST_P (NumberText, AHostsTextForAKnobLandsWithinItsRange)
{
    sva::test::StateTreeTestProcessor processor (MVW::PluginProcessor::createParameterLayout());
    for (const auto* id : { "2", "7" })
    {
        auto* knob = processor.apvts.getParameter (id);
        EXPECT_NEAR (knob->convertFrom0to1 (knob->getValueForText (GetParam().text)), GetParam().knob, 0.005f) << id;
    }
}

TEST_P (NumberText, AHostsTextForTheBypassReadsAsOnOrOff)
{
    sva::test::StateTreeTestProcessor processor (MVW::PluginProcessor::createParameterLayout());
    EXPECT_EQ (processor.apvts.getParameter ("0")->getValueForText (GetParam().text), GetParam().bypass ? 1.0f : 0.0f);
}

TEST_P (NumberText, ASettingInAPresetArrivesAsANumberWithinTheSettingsRange)
{
    sva::test::StateTreeTestProcessor processor (MVW::PluginProcessor::createParameterLayout());
    Service::PresetManager manager (processor.apvts, "Morvanewerk", "Sollvara");

    juce::XmlElement root ("SVA");
    for (const auto& property : MVW::SettingsProperties::all())
        root.setAttribute (property, GetParam().text);
    const auto file = manager.getPresetFile ("Settings");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (root.writeTo (file));

    manager.loadPreset ("Settings");
    ASSERT_EQ (manager.getCurrentPreset(), "Settings");

    for (const auto& property : MVW::SettingsProperties::all())
    {
        const auto& value = processor.apvts.state.getProperty (property);
        EXPECT_TRUE (value.isDouble()) << property.toString();
        EXPECT_NEAR (static_cast<double> (value), GetParam().setting, 1e-9) << property.toString();
    }
}

TEST_P (NumberText, ASettingsSliderReadsTheTreesTextBounded)
{
    sva::test::StateTreeTestProcessor processor (MVW::PluginProcessor::createParameterLayout());
    processor.apvts.state.setProperty (LIMIT_FPS, GetParam().text, nullptr);

    LabeledSlider slider (LIMIT_FPS, processor.apvts);
    slider.refreshFromState();
    EXPECT_NEAR (slider.slider.getValue(), GetParam().setting, 1e-9);

    // The slider's clamped value goes back into the tree once the message thread has run.
    if (GetParam().setting != 0.0)
    {
        EXPECT_TRUE (MessageThread::pumpUntil ([&] { return processor.apvts.state.getProperty (LIMIT_FPS).isDouble(); }, 5000));
    }
}

INSTANTIATE_TEST_SUITE_P (Table, NumberText, ::testing::ValuesIn (textCases),
                          sva::test::namedBy<TextCase> ([] (const TextCase& c) { return std::string (c.text); }));

TEST (SettingsInAHostState, AreDroppedAndTheStateStaysAsItWas)
{
    MVW::PluginProcessor processor;
    processor.apvts.state.setProperty (PLUGIN_SIZE, 3.0, nullptr);

    juce::XmlElement root ("SVA");
    for (const auto& property : MVW::SettingsProperties::all())
        root.setAttribute (property, "1e999999999999");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    MessageThread::pumpFor (200);

    EXPECT_EQ (processor.apvts.state.getProperty (PLUGIN_SIZE), juce::var (3.0));
    EXPECT_FALSE (processor.apvts.state.hasProperty (LIMIT_FPS));
    EXPECT_FALSE (processor.apvts.state.hasProperty (MVW::SettingsProperties::knobResolution));
}
