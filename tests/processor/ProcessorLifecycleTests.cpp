/*
 * Covers a processor's whole life. That includes the state tree it builds at construction, the
 * properties taken from the environment and the folders, its identity as a host sees it, the bus
 * layouts it accepts on its own and under the VST2 wrapper, audio pass-through, repeated
 * construction and destruction, and its editor. Most tests build a fresh processor, because the
 * state tree, the HTTP port and the wrapper type are all fixed once the processor is built. The
 * plain and VST2 layout tests share one table of cases.
 */
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    // Sorted so that the comparison does not depend on the order in which the properties were set.
    juce::StringArray propertyNames (const juce::ValueTree& tree)
    {
        juce::StringArray names;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());
        names.sort (false);
        return names;
    }
} // namespace

TEST (ProcessorStartUp, StateTreeHoldsTheStartUpValues)
{
    MVW::PluginProcessor processor;
    const auto& state = processor.apvts.state;

    EXPECT_EQ (state.getType().toString(), "SVA");

    // The parameter nodes come first (in the parameter state's own order), each with its default.
    ASSERT_GE (state.getNumChildren(), 9);
    juce::StringArray ids;
    for (int i = 0; i < 9; ++i)
    {
        const auto child = state.getChild (i);
        const auto id = child.getProperty ("id").toString();
        EXPECT_EQ (child.getType().toString(), "PARAM");
        // Only the style toggle starts at 1; the knobs and Bypass start at 0.
        EXPECT_DOUBLE_EQ (static_cast<double> (child.getProperty ("value")), id == "sva_style_green" ? 1.0 : 0.0) << id;
        EXPECT_EQ (child.getNumChildren(), 0);
        ids.add (id);
    }
    // The children follow the parameter state's own order, not ID order, so the IDs are sorted
    // before they are compared.
    ids.sort (false);
    EXPECT_EQ (ids, juce::StringArray ({ "0", "1", "2", "3", "4", "5", "6", "7", "sva_style_green" }));

    // Then the device list (still empty) and the device-name array, and nothing else yet.
    ASSERT_EQ (state.getNumChildren(), 11);
    EXPECT_EQ (state.getChild (9).getType(), DEVICE_IP_LIST);
    EXPECT_EQ (state.getChild (9).getNumChildren(), 0);
    EXPECT_EQ (state.getChild (10).getType(), DNAME_ARRAY);

    EXPECT_EQ (state.getProperty (DEVICE_NAME).toString(), "SVA");
    // PLUGIN_INIT and MANUAL_OVERRIDE must be stored as bools, DEVICE_PORT as an int and the
    // brightness as a double, so their types are checked as well as their values.
    EXPECT_TRUE (state.getProperty (PLUGIN_INIT).isBool());
    EXPECT_TRUE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));
    EXPECT_FALSE (static_cast<bool> (state.getProperty (MOUSE_DRAG)));
    EXPECT_EQ (static_cast<int> (state.getProperty (HTTP_PORT)), 80);
    EXPECT_TRUE (state.getProperty (BRIGHTNESS_SCREEN_LED).isDouble());
    EXPECT_DOUBLE_EQ (static_cast<double> (state.getProperty (BRIGHTNESS_SCREEN_LED)), 0.5);
    EXPECT_TRUE (static_cast<bool> (state.getProperty (DEVICE_FINDER_SEARCHING)));
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), "");
    EXPECT_TRUE (state.getProperty (DEVICE_PORT).isInt());
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_PORT)), 0);
    EXPECT_FALSE (static_cast<bool> (state.getProperty (CONNECTION)));
    EXPECT_TRUE (state.getProperty (MANUAL_OVERRIDE).isBool());
    EXPECT_FALSE (static_cast<bool> (state.getProperty (MANUAL_OVERRIDE)));

    // The TCP client follows DEVICE_IP from its construction on, so the start-up value "" reaches its copy.
    EXPECT_TRUE (state.hasProperty (SLAVE_CONNECTED_IP));
    EXPECT_EQ (state.getProperty (SLAVE_CONNECTED_IP).toString(), "");

    // Nothing else is set: unwritten identifiers read as void.
    EXPECT_EQ (propertyNames (state),
               juce::StringArray ({ "APPDATA_PATH", "BRIGHTNESS_SCREEN_LED", "CONNECTION", "DEVICE_FINDER_SEARCHING",
                                    "DEVICE_IP", "DEVICE_NAME", "DEVICE_PORT", "HTTP_PORT", "MANUAL_OVERRIDE", "MOUSE_DRAG",
                                    "PLUGIN_INIT", "SLAVE_CONNECTED_IP" }));
    // A property that was never written reads as void, and casting void gives 0, which is why
    // PLUGIN_COUNT reads 0.
    EXPECT_TRUE (state.getProperty (SERVER).isVoid());
    EXPECT_EQ (static_cast<int> (state.getProperty (PLUGIN_COUNT)), 0);
    EXPECT_FALSE (state.hasProperty (SERIAL));
}

TEST (ProcessorStartUp, AppDataPathIsUnderTheRoamingFolder)
{
    MVW::PluginProcessor processor;
    // The expected path is the roaming folder with two child folders appended.
    const juce::File expected = juce::File (juce::String (sva::test::expectedRoamingAppDataFolder()))
                                    .getChildFile ("Morvane").getChildFile ("SVA");

    EXPECT_EQ (processor.apvts.state.getProperty (APPDATA_PATH).toString(), expected.getFullPathName());
    EXPECT_FALSE (expected.exists()); // created only when something is written there
}

TEST (ProcessorStartUp, HttpPortComesFromTheEnvironment)
{
    // The port is read during construction, so unsetting the variable right afterwards does not
    // change the stored value.
    sva::test::setEnvironment ("MVW_DEVICE_HTTP_PORT", "8080");
    MVW::PluginProcessor processor;
    sva::test::unsetEnvironment ("MVW_DEVICE_HTTP_PORT");

    EXPECT_EQ (static_cast<int> (processor.apvts.state.getProperty (HTTP_PORT)), 8080);
}

TEST (ProcessorStartUp, OwnsItsNetworkObjectsIdle)
{
    MVW::PluginProcessor processor;
    ASSERT_NE (processor.udpReceiver, nullptr);
    // The receiver's thread starts only once there are an address and a port, and start-up leaves
    // both empty.
    EXPECT_FALSE (processor.udpReceiver->isThreadRunning()); // no address and port yet
}

TEST (ProcessorIdentity, NameBusesProgramsAndMidi)
{
    // As the formats make it: the entry point also gives it its editor.
    const std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    auto& processor = *made;

    EXPECT_EQ (processor.getName(), "SollvaraV2");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Every index, inside the range or not, returns the same single program name.
    for (int index : { -1, 0, 1, 99 })
        EXPECT_EQ (processor.getProgramName (index), "SollvaraV2");

    // There is only one program, so neither switching programs nor renaming one has any effect.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "SollvaraV2");

    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.0);

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

namespace
{
    struct LayoutCase
    {
        const char* text;
        juce::AudioChannelSet input, output;
        bool accepted;
    };

    void PrintTo (const LayoutCase& layout, std::ostream* out) { sva::test::printCaseText (layout.text, out); }

    // A layout is accepted when input and output are the same set and no wider than 16 channels.
    // "5.1 in, 6 discrete out" has matching channel counts but different sets, so it is refused.
    // Disabled buses are refused too.
    const LayoutCase layoutCases[] = {
        { "stereo in, stereo out", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
        { "mono in, mono out", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
        { "stereo in, mono out", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
        { "mono in, stereo out", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
        { "5.1 in, 5.1 out", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), true },
        { "7.1 in, 7.1 out", juce::AudioChannelSet::create7point1(), juce::AudioChannelSet::create7point1(), true },
        { "5.1 in, 6 discrete out", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::discreteChannels (6), false },
        { "no input, stereo out", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false },
        { "no input, no output", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), false },
        { "16 discrete in and out", juce::AudioChannelSet::discreteChannels (16), juce::AudioChannelSet::discreteChannels (16), true },
        { "17 discrete in and out", juce::AudioChannelSet::discreteChannels (17), juce::AudioChannelSet::discreteChannels (17), false },
        { "64 discrete in and out", juce::AudioChannelSet::discreteChannels (64), juce::AudioChannelSet::discreteChannels (64), false },
    };

    class ProcessorLayouts : public ::testing::TestWithParam<LayoutCase> {};
} // namespace

TEST_P (ProcessorLayouts, TheSameLayoutInAndOutUpToTheWidestItPassesThrough)
{
    MVW::PluginProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().input);
    layout.outputBuses.add (GetParam().output);

    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), GetParam().accepted);

    // A layout the processor takes is the one it then runs with; one it refuses leaves it as it was.
    EXPECT_EQ (processor.setBusesLayout (layout), GetParam().accepted);
    // A refused layout leaves both buses at the stereo default.
    const auto expected = GetParam().accepted ? GetParam().output : juce::AudioChannelSet::stereo();
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), expected);
    EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), expected);
}

INSTANTIATE_TEST_SUITE_P (Layouts, ProcessorLayouts, ::testing::ValuesIn (layoutCases),
                          sva::test::namedBy<LayoutCase> ([] (const LayoutCase& c) { return std::string (c.text); }));

TEST_P (ProcessorLayouts, AsAVst2OnlyTheSameMonoOrStereoLayout)
{
    // Built as JUCE's VST2 wrapper builds it: that wrapper advertises the widest layout taken as its fixed count.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    MVW::PluginProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_VST);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().input);
    layout.outputBuses.add (GetParam().output);
    const auto monoOrStereo = GetParam().input == juce::AudioChannelSet::mono() || GetParam().input == juce::AudioChannelSet::stereo();
    // Under VST2 only a matching mono or stereo layout passes, so 5.1, 7.1 and 16 discrete
    // channels are refused here even though they pass otherwise.
    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), GetParam().accepted && monoOrStereo);
    // The input bus reports at most two channels, even when asked about up to 64.
    EXPECT_EQ (processor.getBus (true, 0)->getMaxSupportedChannels (64), 2);
}

namespace
{
    void fillWithRamp (juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int sample = 0; sample < buffer.getNumSamples(); ++sample)
                buffer.setSample (channel, sample, 0.001f * static_cast<float> (sample + 1) * (channel == 0 ? 1.0f : -1.0f));
    }
} // namespace

TEST (ProcessBlock, StereoPassesThroughUnchanged)
{
    MVW::PluginProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512), original (2, 512);
    fillWithRamp (buffer);
    original.makeCopyOf (buffer);
    juce::MidiBuffer midi;
    // A note event goes in alongside the audio to show that the MIDI buffer comes back with its
    // event still there.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    processor.processBlock (buffer, midi);

    // Samples are compared exactly, so even a tiny gain change would fail.
    for (int channel = 0; channel < 2; ++channel)
        for (int sample = 0; sample < 512; ++sample)
            ASSERT_EQ (buffer.getSample (channel, sample), original.getSample (channel, sample));
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST (ProcessBlock, OutputsWithoutAnInputAreSilenced)
{
    // The processor itself offers only matching layouts; a host that forces one input onto two outputs
    // anyway still gets a silent second output.
    struct AnyLayoutProcessor : MVW::PluginProcessor
    {
        // Accepts every layout, which lets the test force a mono input onto a stereo output.
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    } processor;
    ASSERT_TRUE (processor.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono()));
    ASSERT_EQ (processor.getTotalNumInputChannels(), 1);
    ASSERT_EQ (processor.getTotalNumOutputChannels(), 2);
    processor.prepareToPlay (44100.0, 64);

    juce::AudioBuffer<float> buffer (2, 64), original (2, 64);
    fillWithRamp (buffer);
    original.makeCopyOf (buffer);
    juce::MidiBuffer midi;

    processor.processBlock (buffer, midi);

    for (int sample = 0; sample < 64; ++sample)
    {
        ASSERT_EQ (buffer.getSample (0, sample), original.getSample (0, sample));
        // The second output has no input channel feeding it, so it is zeroed rather than left
        // holding the ramp.
        ASSERT_EQ (buffer.getSample (1, sample), 0.0f);
    }
}

TEST (ProcessorLifetime, BuiltAndDestroyedBackToBack)
{
    // A host's plug-in scan does exactly this; every instance must let go of its threads at once.
    for (int i = 0; i < 10; ++i)
    {
        // Each processor is destroyed at the end of its loop pass, before the next one is built.
        auto processor = std::make_unique<MVW::PluginProcessor>();
        EXPECT_EQ (processor->knobLayouts.size(), 6);
    }
}

TEST (ProcessorEditor, CreatesAnEditorAtTheDesignSize)
{
    // Made as every format makes it, through the plug-in's entry point.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<MVW::PluginProcessor*> (processor.get()), nullptr);
    EXPECT_TRUE (processor->hasEditor());
    // Declared after the processor, so the editor is destroyed first, as unique_ptr locals are
    // destroyed in reverse order.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    // The editor opens at its design size of 1140 by 246.
    EXPECT_EQ (editor->getWidth(), 1140);
    EXPECT_EQ (editor->getHeight(), 246);
}
