// Audio ports and parameters as the host lists them. The ids here are released and can never change.
#include "tests/clap/ClapHostFixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace sva::test::clap
{
namespace
{

// Both sides must have exactly one port. Index 1 must be refused in each direction.
TEST_F (LoadedPlugin, OneStereoMainPortEachWayPairedInPlace)
{
    const auto* ports = host->extension<clap_plugin_audio_ports_t> (SVA_CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    ASSERT_EQ (ports->count (host->plugin, true), 1u);
    ASSERT_EQ (ports->count (host->plugin, false), 1u);

    struct Expected { bool isInput; clap_id id; const char* name; clap_id pair; };
    // Each port names the other's id as its in-place pair: input 0 pairs with output 1, and output
    // 1 with input 0.
    for (const auto& e : { Expected { true, 0, "Input", 1 }, Expected { false, 1, "Output", 0 } })
    {
        clap_audio_port_info_t info {};
        ASSERT_TRUE (ports->get (host->plugin, 0, e.isInput, &info));
        EXPECT_EQ (info.id, e.id);
        EXPECT_STREQ (info.name, e.name);
        EXPECT_EQ (info.flags, (std::uint32_t) CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_EQ (info.channel_count, 2u);
        ASSERT_NE (info.port_type, nullptr);
        EXPECT_STREQ (info.port_type, "stereo");
        EXPECT_EQ (info.in_place_pair, e.pair);

        EXPECT_FALSE (ports->get (host->plugin, 1, e.isInput, &info));
    }
}

// The test compares these fields with get_info's result one by one, in the host's index order.
struct ExpectedParam
{
    clap_id id;
    const char* name;
    double minValue, maxValue, defaultValue;
    std::uint32_t flags;
};

// Shorthands for the flag sets that the table below combines.
constexpr std::uint32_t automatable = CLAP_PARAM_IS_AUTOMATABLE;
constexpr std::uint32_t stepped = CLAP_PARAM_IS_STEPPED;

// Host order, ids, names, plain ranges, defaults and flags.
const ExpectedParam expectedParams[] = {
    { 2, "Pre-Delay", 0, 255, 0, automatable },
    { 4, "Density", 0, 255, 0, automatable },
    { 6, "Mix", 0, 255, 0, automatable },
    { 1, "Input", 0, 255, 0, automatable },
    { 3, "Size", 0, 255, 0, automatable },
    { 5, "Decay", 0, 255, 0, automatable },
    { 7, "Brightness", 0, 255, 0, automatable },
    { 0, "Bypass", 0, 1, 0, automatable | stepped },
    { 100, "Device Style (Green)", 0, 1, 1, stepped },
};

TEST_F (LoadedPlugin, NineParametersWithFixedIdsRangesAndFlags)
{
    const auto* p = params();
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->count (host->plugin), 9u);

    // Rows are looked up by index, so the table order is the order the host must see. Ids are not
    // sorted, for example index 0 is id 2.
    for (std::uint32_t index = 0; index < 9; ++index)
    {
        SCOPED_TRACE (index);
        const auto& e = expectedParams[index];
        clap_param_info_t info {};
        std::memset (&info, 0x5a, sizeof (info)); // garbage that must be overwritten
        ASSERT_TRUE (p->get_info (host->plugin, index, &info));
        EXPECT_EQ (info.id, e.id);
        EXPECT_STREQ (info.name, e.name);
        EXPECT_STREQ (info.module, "");
        EXPECT_EQ (info.min_value, e.minValue);
        EXPECT_EQ (info.max_value, e.maxValue);
        EXPECT_EQ (info.default_value, e.defaultValue);
        EXPECT_EQ (info.flags, e.flags);
        // Only checked to be non-null here. How cookies are used is tested further down.
        EXPECT_NE (info.cookie, nullptr);

        // A fresh instance stands at its defaults.
        EXPECT_EQ (valueOf (e.id), e.defaultValue);
    }

    clap_param_info_t info {};
    // Index 9 is one past the count of 9. A null info pointer must be refused as well.
    EXPECT_FALSE (p->get_info (host->plugin, 9, &info));
    EXPECT_FALSE (p->get_info (host->plugin, 0, nullptr));

    double value = 0;
    // Ids 8, 99 and 101 lie next to the real ids 0 to 7 and 100. CLAP_INVALID_ID must be refused
    // too.
    for (clap_id unknown : { 8u, 99u, 101u, CLAP_INVALID_ID })
        EXPECT_FALSE (p->get_value (host->plugin, unknown, &value)) << unknown;
    EXPECT_FALSE (p->get_value (host->plugin, 2, nullptr));
}

TEST_F (LoadedPlugin, ValuesToTextAndBackThroughTheParametersOwnTexts)
{
    const auto* p = params();

    struct Row { clap_id id; double value; const char* text; };
    // Ranged parameters print with two decimals, and the two stepped ones print On or Off. The
    // 0.005 tolerance below is half of the last printed digit.
    const Row rows[] = {
        { 2, 127.5, "127.50" }, { 7, 255.0, "255.00" }, { 1, 0.0, "0.00" }, { 4, 12.34, "12.34" },
        { 0, 1.0, "On" }, { 0, 0.0, "Off" }, { 100, 1.0, "On" }, { 100, 0.0, "Off" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        char buffer[64] = {};
        ASSERT_TRUE (p->value_to_text (host->plugin, row.id, row.value, buffer, sizeof (buffer)));
        EXPECT_STREQ (buffer, row.text);

        double back = -1;
        ASSERT_TRUE (p->text_to_value (host->plugin, row.id, row.text, &back));
        EXPECT_NEAR (back, row.value, 0.005);
    }

    // Text the host typed in its own way.
    double value = -1;
    EXPECT_TRUE (p->text_to_value (host->plugin, 0, "yes", &value));
    EXPECT_EQ (value, 1.0);
    // Surrounding spaces are accepted for id 3, and 300 lies above its 0 to 255 range.
    EXPECT_TRUE (p->text_to_value (host->plugin, 3, " 300 ", &value));
    EXPECT_EQ (value, 255.0); // clamped to the range

    // A small buffer gets a shortened, terminated text.
    char small[4] = { 'x', 'x', 'x', 'x' };
    // Four bytes hold three characters and the terminator, so "127.50" becomes "127".
    ASSERT_TRUE (p->value_to_text (host->plugin, 2, 127.5, small, sizeof (small)));
    EXPECT_STREQ (small, "127");

    char buffer[64];
    // The refusals are, in order: unknown id 8, a null buffer, a zero size, a NaN value, empty
    // text, blank text, null text, and text for unknown id 8.
    EXPECT_FALSE (p->value_to_text (host->plugin, 8, 1.0, buffer, sizeof (buffer)));
    EXPECT_FALSE (p->value_to_text (host->plugin, 2, 1.0, nullptr, 10));
    EXPECT_FALSE (p->value_to_text (host->plugin, 2, 1.0, buffer, 0));
    EXPECT_FALSE (p->value_to_text (host->plugin, 2, std::numeric_limits<double>::quiet_NaN(), buffer, sizeof (buffer)));
    EXPECT_FALSE (p->text_to_value (host->plugin, 2, "", &value));
    EXPECT_FALSE (p->text_to_value (host->plugin, 2, "   ", &value));
    EXPECT_FALSE (p->text_to_value (host->plugin, 2, nullptr, &value));
    EXPECT_FALSE (p->text_to_value (host->plugin, 8, "1", &value));
}

TEST_F (LoadedPlugin, TextFarBeyondTheRangeGivesItsNearerEndAndNaNIsRefused)
{
    const auto* p = params();
    struct Row { const char* text; double value; };
    // Every row is for id 2. Overflowing or huge values, whether from an exponent, a digit run or
    // inf, must land on 0 or 255 and never be refused.
    const Row rows[] = {
        { "1e4294967297", 255.0 },    // an exponent the framework's reader wraps around to 1
        { "1e-4294967295", 0.0 },
        { "1e999999999999", 255.0 },
        { "-1e999999999999", 0.0 },
        { "4294967296", 255.0 },
        { "inf", 255.0 },
    };
    for (const auto& row : rows)
    {
        double value = -1;
        ASSERT_TRUE (p->text_to_value (host->plugin, 2, row.text, &value)) << row.text;
        EXPECT_EQ (value, row.value) << row.text;
    }

    double value = -1;
    // For the stepped Bypass (id 0), 4294967296 must still read as On.
    EXPECT_TRUE (p->text_to_value (host->plugin, 0, "4294967296", &value));
    EXPECT_EQ (value, 1.0) << "a long digit run is not zero";
    // NaN is refused whatever its letter case.
    EXPECT_FALSE (p->text_to_value (host->plugin, 2, "nan", &value));
    EXPECT_FALSE (p->text_to_value (host->plugin, 0, "NaN", &value));
}

TEST_F (LoadedPlugin, FlushWhileDeactivatedAppliesValuesWithoutEchoingThem)
{
    const auto* p = params();

    InputEvents in;
    // 127.504 on id 2 checks snapping, and the value is read back below within 1e-4 of 127.5.
    in.addParamValue (2, 127.504);  // snapped to the 0.01 step
    in.addParamValue (3, 300.0);    // clamped
    in.addParamValue (0, 1.0);
    in.addParamValue (100, 0.0);
    in.addParamValue (8, 50.0);     // no such parameter: ignored
    in.addParamValue (5, std::numeric_limits<double>::quiet_NaN()); // ignored
    OutputEvents out;
    p->flush (host->plugin, in.list(), out.list());

    EXPECT_NEAR (valueOf (2), 127.5, 1e-4);
    EXPECT_EQ (valueOf (3), 255.0);
    EXPECT_EQ (valueOf (0), 1.0);
    EXPECT_EQ (valueOf (100), 0.0);
    // The NaN event left id 5 at its default of 0.
    EXPECT_EQ (valueOf (5), 0.0);
    EXPECT_TRUE (out.captured.empty()) << "the host's own changes came back as the plug-in's";

    // The pump gives any deferred echo time to show up. None may reach the host, neither as a
    // flush request nor as a flushed event.
    host->pump (50);
    EXPECT_EQ (host->flushRequests.load(), 0);
    EXPECT_TRUE (host->flushedEvents.empty());
}

TEST_F (LoadedPlugin, EventsUseCookiesOnlyWhenTheyAgreeWithTheId)
{
    const auto* p = params();
    clap_param_info_t mix {}, size {};
    // Index 2 of the host order is id 6 and index 4 is id 3, as the expected table lists them.
    ASSERT_TRUE (p->get_info (host->plugin, 2, &mix));  // "6" Mix
    ASSERT_TRUE (p->get_info (host->plugin, 4, &size)); // "3" Size

    InputEvents in;
    in.addParamValue (mix.id, 10.0, mix.cookie);
    in.addParamValue (size.id, 20.0, mix.cookie);   // a cookie of another parameter: the id wins
    in.addParamValue (1, 30.0, (void*) 0x1234);    // a cookie that is none of ours
    OutputEvents out;
    p->flush (host->plugin, in.list(), out.list());

    // All three values land by their ids, including the one sent with a foreign cookie.
    EXPECT_EQ (valueOf (6), 10.0);
    EXPECT_EQ (valueOf (3), 20.0);
    EXPECT_EQ (valueOf (1), 30.0);
}

TEST_F (LoadedPlugin, EventsOfOtherKindsAndSpacesAreSkipped)
{
    const auto* p = params();

    clap_event_param_value_t foreign {};
    // The header fields are, in order: size, time 0, space id 7 (not the core space), the
    // value-event type, and flags 0.
    foreign.header = { (std::uint32_t) sizeof (foreign), 0, 7, CLAP_EVENT_PARAM_VALUE, 0 };
    foreign.param_id = 2;
    foreign.value = 99.0;

    // The copies keep param 2 and value 99.0. Each one differs from an applicable value event in a
    // single field.
    clap_event_param_value_t modulation = foreign;
    modulation.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    modulation.header.type = CLAP_EVENT_PARAM_MOD;

    clap_event_param_value_t truncated = foreign;
    truncated.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    truncated.header.size = 20; // claims to be shorter than a value event

    InputEvents in;
    in.addRaw (foreign.header, sizeof (foreign));
    in.addRaw (modulation.header, sizeof (modulation));
    in.addRaw (truncated.header, sizeof (truncated));
    OutputEvents out;
    p->flush (host->plugin, in.list(), out.list());

    // Id 2 stays at its default of 0, so none of the three events was applied.
    EXPECT_EQ (valueOf (2), 0.0);
}

} // namespace
} // namespace sva::test::clap
