// Channel layouts through our plain CLAP host: the ports take any layout whose output matches its input,
// mono, stereo and wider, and the plug-in then passes every channel through; an earlier project's state
// loads on such a layout.
#include "tests/clap/ClapHostFixture.h"

#include <string>
#include <vector>

namespace sva::test::clap
{
namespace
{

// A single port request. A null type leaves the port untyped, as the untyped cases show.
struct PortRequest
{
    bool isInput;
    std::uint32_t index, channels;
    const char* type;
};

// All requests of a case are sent together in one call. A refused case expects 2 channels
// afterwards, the stereo ports the plug-in starts with.
struct LayoutCase
{
    const char* name;
    std::vector<PortRequest> requests;
    bool accepted;
    std::uint32_t channels; // of each port afterwards
};

// With this, gtest names the case in its messages instead of dumping its bytes.
[[maybe_unused]] void PrintTo (const LayoutCase& c, std::ostream* out) { *out << c.name; }

// Accepted rows reach up to 16 matching channels. Refused rows have 17 channels, unequal sides,
// only the input side, a stereo type on three channels, zero channels, or port index 1 where there
// is only port 0.
const LayoutCase layoutCases[] = {
    { "mono", { { true, 0, 1, SVA_CLAP_PORT_MONO }, { false, 0, 1, SVA_CLAP_PORT_MONO } }, true, 1 },
    { "stereo", { { true, 0, 2, SVA_CLAP_PORT_STEREO }, { false, 0, 2, SVA_CLAP_PORT_STEREO } }, true, 2 },
    { "surround_5_1", { { true, 0, 6, "surround" }, { false, 0, 6, "surround" } }, true, 6 },
    { "untyped_8", { { true, 0, 8, nullptr }, { false, 0, 8, nullptr } }, true, 8 },
    { "untyped_16", { { true, 0, 16, nullptr }, { false, 0, 16, nullptr } }, true, 16 },
    { "untyped_17", { { true, 0, 17, nullptr }, { false, 0, 17, nullptr } }, false, 2 },
    { "stereo_into_mono", { { true, 0, 2, SVA_CLAP_PORT_STEREO }, { false, 0, 1, SVA_CLAP_PORT_MONO } }, false, 2 },
    { "only_the_input_wider", { { true, 0, 6, "surround" } }, false, 2 },
    { "stereo_named_for_three", { { true, 0, 3, SVA_CLAP_PORT_STEREO }, { false, 0, 3, SVA_CLAP_PORT_STEREO } }, false, 2 },
    { "no_channels", { { true, 0, 0, nullptr }, { false, 0, 0, nullptr } }, false, 2 },
    { "a_second_port", { { true, 1, 2, SVA_CLAP_PORT_STEREO }, { false, 1, 2, SVA_CLAP_PORT_STEREO } }, false, 2 },
};

class PortLayouts : public LoadedPlugin, public ::testing::WithParamInterface<LayoutCase>
{
protected:
    // Keeps the order of the case's requests. The trailing port-details pointer is left null.
    std::vector<clap_audio_port_configuration_request_t> requests() const
    {
        std::vector<clap_audio_port_configuration_request_t> list;
        for (const auto& r : GetParam().requests)
            list.push_back ({ r.isInput, r.index, r.channels, r.type, nullptr });
        return list;
    }

    // Always reads port 0. If get fails, the failure is recorded and the zeroed count is returned.
    std::uint32_t channelsOf (bool isInput) const
    {
        const auto* ports = host->extension<clap_plugin_audio_ports_t> (SVA_CLAP_EXT_AUDIO_PORTS);
        clap_audio_port_info_t info {};
        EXPECT_TRUE (ports->get (host->plugin, 0, isInput, &info));
        return info.channel_count;
    }
};

TEST_P (PortLayouts, TakesEveryLayoutWhoseOutputMatchesItsInput)
{
    const auto* configurable = host->extension<clap_plugin_configurable_audio_ports_t> (SVA_CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    ASSERT_NE (configurable, nullptr);
    // The draft id must resolve to the very same extension table.
    EXPECT_EQ (host->extension<clap_plugin_configurable_audio_ports_t> (SVA_CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_DRAFT), configurable);

    const auto list = requests();
    const auto count = static_cast<std::uint32_t> (list.size());
    EXPECT_EQ (configurable->can_apply_configuration (host->plugin, list.data(), count), GetParam().accepted);
    // Asking must not change anything: the input keeps its starting 2 channels whether or not the
    // layout would be accepted.
    EXPECT_EQ (channelsOf (true), 2u) << "asking changed the ports";

    EXPECT_EQ (configurable->apply_configuration (host->plugin, list.data(), count), GetParam().accepted);
    // For a refused layout, both sides must still report 2 channels after apply.
    EXPECT_EQ (channelsOf (true), GetParam().channels);
    EXPECT_EQ (channelsOf (false), GetParam().channels);
}

TEST_P (PortLayouts, PassesEveryChannelThroughAndLoadsAnEarlierProjectsState)
{
    // A refused layout has no channel count of its own to process.
    if (! GetParam().accepted)
        GTEST_SKIP() << "a refused layout";

    const auto* configurable = host->extension<clap_plugin_configurable_audio_ports_t> (SVA_CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    const auto list = requests();
    ASSERT_TRUE (configurable->apply_configuration (host->plugin, list.data(), static_cast<std::uint32_t> (list.size())));

    // A state an earlier build wrote (the framework's block: magic, length, the document, a zero byte).
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SVA><PARAM id=\"5\" value=\"99.5\"/></SVA>";
    // The length is appended as four little-endian bytes. A 300-byte document, for example, gives
    // 0x2c, 0x01, 0x00, 0x00.
    std::string block = "VC2!";
    for (int shift = 0; shift < 32; shift += 8)
        block += static_cast<char> ((document.size() >> shift) & 0xff);
    block += document;
    block += '\0';
    MemoryInputStream in (block);
    const auto* state = host->extension<clap_plugin_state_t> (SVA_CLAP_EXT_STATE);
    ASSERT_TRUE (state->load (host->plugin, in.stream()));
    // Parameter id 5 must come back from the loaded document within 1e-4 of 99.5.
    EXPECT_NEAR (valueOf (5), 99.5, 1e-4);

    ASSERT_TRUE (host->activate());
    const auto channels = GetParam().channels;
    // Outputs start at 9.0f, so any sample the plug-in leaves unwritten fails the comparison.
    std::vector<std::vector<float>> input (channels, std::vector<float> (256)), output (channels, std::vector<float> (256, 9.0f));
    std::vector<float*> inputs, outputs;
    for (std::uint32_t c = 0; c < channels; ++c)
    {
        for (std::uint32_t i = 0; i < 256; ++i)
            input[c][i] = static_cast<float> ((i * 31u + c * 977u) % 2001u) / 1000.0f - 1.0f;
        inputs.push_back (input[c].data());
        outputs.push_back (output[c].data());
    }

    InputEvents events;
    OutputEvents outEvents;
    // The channel count is passed on to the host, and the later comparison is exact, so any change
    // to any sample fails.
    EXPECT_EQ (host->process (inputs.data(), outputs.data(), 256, events, outEvents, channels), CLAP_PROCESS_CONTINUE);
    for (std::uint32_t c = 0; c < channels; ++c)
        EXPECT_EQ (output[c], input[c]) << "channel " << c;
}

// Test names join the index and the name, as in 5_untyped_17.
INSTANTIATE_TEST_SUITE_P (Cases, PortLayouts, ::testing::ValuesIn (layoutCases),
                          [] (const ::testing::TestParamInfo<LayoutCase>& info) { return std::to_string (info.index) + "_" + info.param.name; });

} // namespace
} // namespace sva::test::clap
