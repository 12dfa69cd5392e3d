// Loads the deliverables the build produced, exactly as a host would, through JUCE's hosting classes.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
    // One deliverable and the JUCE format that hosts it; makeFormat builds a new format object for
    // each load.
    struct Deliverable
    {
        const char* label;
        std::function<std::unique_ptr<juce::AudioPluginFormat>()> makeFormat;
        juce::String path;
        bool reportsAutomatable; // VST2 has no per-parameter automatable flag
    };

    // Outside Windows, three parent steps climb from the .so to its architecture folder, then to
    // Contents, then to the .vst3 bundle itself.
    juce::String vst3BundlePath()
    {
       #if JUCE_WINDOWS
        // JUCE's Windows host loads the DLL inside the bundle (Contents/x86_64-win/SollvaraV2.vst3).
        return juce::File (SVA_VST3_BINARY).getFullPathName();
       #else
        // The binary sits at SollvaraV2.vst3/Contents/x86_64-linux/SollvaraV2.so; hosts are given the bundle.
        return juce::File (SVA_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
       #endif
    }

    std::vector<Deliverable> deliverables()
    {
        return {
            { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, vst3BundlePath(), true },
            { "VST2", [] { return std::make_unique<juce::VSTPluginFormat>(); }, juce::String (SVA_VST2_LIBRARY), false },
        };
    }

    class HostedPlugin : public ::testing::TestWithParam<Deliverable>
    {
    protected:
        // Builds a fresh format, scans the file, and creates an instance from its single
        // description at 48 kHz with 512-sample blocks.
        std::unique_ptr<juce::AudioPluginInstance> load()
        {
            // The format is kept in the fixture and replaced on each call.
            format = GetParam().makeFormat();
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, GetParam().path);
            // Zero descriptions fail, and so do several; a failure is recorded and null is
            // returned, so the caller's ASSERT_NE ends the test.
            if (found.size() != 1)
            {
                ADD_FAILURE() << "expected one plug-in in " << GetParam().path << ", found " << found.size();
                return {};
            }

            // Kept so that tests can check the scanned name, vendor and version.
            description = *found[0];
            juce::String error;
            auto instance = format->createInstanceFromDescription (description, 48000.0, 512, error);
            // EXPECT rather than ASSERT, so a null instance still reaches the caller's own check.
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        std::unique_ptr<juce::AudioPluginFormat> format;
        juce::PluginDescription description;
    };

    void PrintTo (const Deliverable& deliverable, std::ostream* out) { *out << deliverable.label; }

    /** Runs blocks of random samples through the prepared instance and checks each comes out as it went in. */
    void expectBlocksPassThrough (juce::AudioPluginInstance& instance, int channels, int samples, int blocks)
    {
        juce::AudioBuffer<float> buffer (channels, samples), original (channels, samples);
        // A fixed seed gives the same samples on every run; nextFloat lies in [0, 1), so the
        // samples lie in [-1, 1).
        juce::Random random (42);
        for (int channel = 0; channel < channels; ++channel)
            for (int sample = 0; sample < samples; ++sample)
                buffer.setSample (channel, sample, random.nextFloat() * 2.0f - 1.0f);
        original.makeCopyOf (buffer);

        juce::MidiBuffer midi;
        // The same buffer is processed in place on each pass, so each block's output is the next
        // block's input.
        for (int block = 0; block < blocks; ++block)
            instance.processBlock (buffer, midi);

        for (int channel = 0; channel < channels; ++channel)
            for (int sample = 0; sample < samples; ++sample)
                ASSERT_EQ (buffer.getSample (channel, sample), original.getSample (channel, sample)) << channel << "/" << sample;
    }

    std::string labelOf (const ::testing::TestParamInfo<Deliverable>& info) { return info.param.label; }
} // namespace

TEST_P (HostedPlugin, IdentifiesItselfWithNineParametersInHostOrder)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (description.name, "SollvaraV2");
    EXPECT_EQ (description.manufacturerName, "Morvane");
    EXPECT_TRUE (description.version.startsWith ("2.0.3")) << description.version; // VST2 adds a fourth field
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getName(), "SollvaraV2");

    // Host index order: the style is index 8 and the only parameter that is not automatable.
    const char* names[] = { "Pre-Delay", "Density", "Mix", "Input", "Size", "Decay", "Brightness", "Bypass",
                            "Device Style (Green)" };
    const auto& parameters = instance->getParameters();
    // More than nine parameters are allowed; only the first nine are checked.
    ASSERT_GE (parameters.size(), 9);

    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), names[i]) << "index " << i;
        if (GetParam().reportsAutomatable)
        {
            EXPECT_EQ (parameters[i]->isAutomatable(), i != 8) << names[i];
        }
    }

    // The style starts green; everything else at zero or off.
    EXPECT_FLOAT_EQ (parameters[8]->getValue(), 1.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (parameters[i]->getValue(), 0.0f) << names[i];
}

TEST_P (HostedPlugin, PassesAStereoBlockThroughUnchanged)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // The channel counts are set before prepareToPlay so that the instance is prepared for stereo.
    instance->setPlayConfigDetails (2, 2, 48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    expectBlocksPassThrough (*instance, 2, 512, 4);

    instance->releaseResources();
}

namespace
{
    // A layout with exactly one input bus and one output bus.
    juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout result;
        result.inputBuses.add (in);
        result.outputBuses.add (out);
        return result;
    }

    struct HostLayoutCase
    {
        const char* text;
        juce::AudioChannelSet input, output;
        bool accepted;
    };

    // Every case where input equals output is accepted, up to the twelve channels of 7.1.4; every
    // case with differing counts is refused.
    const HostLayoutCase hostLayoutCases[] = {
        { "mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
        { "stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
        { "LCR", juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), true },
        { "quadraphonic", juce::AudioChannelSet::quadraphonic(), juce::AudioChannelSet::quadraphonic(), true },
        { "5.1", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), true },
        { "7.1", juce::AudioChannelSet::create7point1(), juce::AudioChannelSet::create7point1(), true },
        { "7.1.4", juce::AudioChannelSet::create7point1point4(), juce::AudioChannelSet::create7point1point4(), true },
        { "stereo into mono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
        { "mono into stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
        { "5.1 into stereo", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::stereo(), false },
    };
} // namespace

TEST_P (HostedPlugin, OffersStereoByDefaultAndTakesEveryLayoutThatMatchesInAndOut)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());

    // A VST2 cannot refuse a layout: JUCE's VST2 hosting answers from the AEffect's channel counts alone,
    // which the plain VST2 loader in plugin_library_tests checks (2 in, 2 out).
    if (juce::String (GetParam().label) == "VST2")
        return;

    for (const auto& c : hostLayoutCases)
        EXPECT_EQ (instance->checkBusesLayoutSupported (layoutOf (c.input, c.output)), c.accepted) << c.text;
}

TEST_P (HostedPlugin, AProjectOnAWiderLayoutRestoresAndPassesItsChannelsThrough)
{
    if (juce::String (GetParam().label) == "VST2")
        GTEST_SKIP() << "a VST2 has a fixed stereo layout";

    // A project's state (the host keeps it in its own wrapping), restored into an instance on a 5.1 bus.
    juce::MemoryBlock state;
    {
        // The saving instance lives in its own scope and is gone before the restoring one is
        // loaded.
        auto saving = load();
        ASSERT_NE (saving, nullptr);
        saving->getParameters()[0]->setValueNotifyingHost (0.5f); // Pre-Delay 127.5
        saving->getParameters()[7]->setValueNotifyingHost (1.0f); // Bypass on
        saving->getStateInformation (state);
    }

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const auto surround = juce::AudioChannelSet::create5point1();
    // The layout is set before the state is restored, so the restore must not reset the bus to
    // stereo.
    ASSERT_TRUE (instance->setBusesLayout (layoutOf (surround, surround)));
    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_NEAR (instance->getParameters()[0]->getValue(), 0.5f, 1e-4f);
    EXPECT_EQ (instance->getParameters()[7]->getValue(), 1.0f);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), surround);

    // Bypass is on in the restored state, so the six channels of 5.1 must still come out unchanged
    // across two 256-sample blocks.
    instance->prepareToPlay (48000.0, 256);
    expectBlocksPassThrough (*instance, 6, 256, 2);
    instance->releaseResources();
}

TEST_P (HostedPlugin, StateRoundTripsIntoASecondInstance)
{
    auto first = load();
    ASSERT_NE (first, nullptr);

    // The first instance's parameters stay the expected values for both restored instances.
    auto& parameters = first->getParameters();
    ASSERT_GE (parameters.size(), 9);
    parameters[0]->setValueNotifyingHost (0.5f);  // Pre-Delay 127.5
    parameters[5]->setValueNotifyingHost (1.0f);  // Decay 255
    parameters[7]->setValueNotifyingHost (1.0f);  // Bypass on
    parameters[8]->setValueNotifyingHost (0.0f);  // blue style

    juce::MemoryBlock state;
    first->getStateInformation (state);
    // A state of eight bytes or fewer fails here.
    ASSERT_GT (state.getSize(), 8u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    const auto& restored = second->getParameters();
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR (restored[i]->getValue(), parameters[i]->getValue(), 1e-4f) << "index " << i;

    // Saving again gives the same parameter values (the blob itself may carry other state).
    juce::MemoryBlock again;
    // The second instance's own save is restored into a third instance, which must show the first
    // instance's values.
    second->getStateInformation (again);
    auto third = load();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (again.getData(), static_cast<int> (again.getSize()));
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR (third->getParameters()[i]->getValue(), parameters[i]->getValue(), 1e-4f) << "index " << i;
}

TEST_P (HostedPlugin, SurvivesGarbageState)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    // A value other than the default, so a reset caused by bad input would show.
    instance->getParameters()[0]->setValueNotifyingHost (0.25f);

    // Lengths come from strlen, so the empty string is passed with size zero and no byte after an
    // embedded zero is ever passed.
    const char* garbage[] = { "", "VC2!", "VC2!\xff\xff\xff\xff<SVA>", "not a state at all", "VC2!\x10\0\0\0<oops" };
    for (const auto* text : garbage)
        instance->setStateInformation (text, static_cast<int> (std::strlen (text)));

    EXPECT_NEAR (instance->getParameters()[0]->getValue(), 0.25f, 1e-4f);
}

TEST_P (HostedPlugin, LoadsAndUnloadsRepeatedly)
{
    // Each instance is destroyed at the end of its iteration, before the next load.
    for (int i = 0; i < 5; ++i)
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P (Deliverables, HostedPlugin, ::testing::ValuesIn (deliverables()), labelOf);
