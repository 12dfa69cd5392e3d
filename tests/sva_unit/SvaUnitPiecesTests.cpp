// The simulated unit's pure pieces, checked directly: request parsing, the knob query, knob state,
// answer and report texts, the host list and the options.

#include "DiscoveryResponder.h"
#include "EventLog.h"
#include "HostRegistry.h"
#include "HttpMessage.h"
#include "KnobQuery.h"
#include "KnobState.h"
#include "MiniJson.h"
#include "Options.h"
#include "PluginRules.h"
#include "NetUtil.h"
#include "Reporter.h"
#include "UnitPages.h"
#include "UnitSettings.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace sva::test
{
namespace
{
using namespace sva::unit;

// Five id/value pairs: values holds the parsed numbers, e.g. values[2] = (2, 127.5), and rawPairs
// holds the text, e.g. "42.37".
TEST(SvaUnitPieces, KnobQueryAcceptsWhatThePluginSends)
{
    KnobQuery query;
    std::string error;
    ASSERT_TRUE(parseKnobQuery("0/1/1/255/2/127.5/3/42.37/4/0", query, error)) << error;
    ASSERT_EQ(query.values.size(), 5u);
    EXPECT_EQ(query.values[2].first, 2);
    EXPECT_EQ(query.values[2].second, 127.5);
    EXPECT_EQ(query.rawPairs[3].second, "42.37");
}

TEST(SvaUnitPieces, KnobQueryRejectsMalformedQueriesWhole)
{
    // Among these, "8/1" is outside ids 0..7, "0001/2" has leading zeros, "1/2,5" uses a comma and
    // "1/1e" ends in a bare exponent; each one must leave values empty and set an error.
    for (const char* bad : { "", "1", "1/2/3", "8/1", "-1/1", "x/1", "1/", "/1", "1//2", "1/2/", "1/inf", "1/nan",
                             "1/0x10", "1/1e", "1/ 2", "1/2,5", "0001/2" })
    {
        KnobQuery query;
        std::string error;
        EXPECT_FALSE(parseKnobQuery(bad, query, error)) << "accepted: '" << bad << "'";
        EXPECT_TRUE(query.values.empty()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(SvaUnitPieces, KnobStateClampsAndHonoursTheFrontPanel)
{
    KnobState knobs;
    // Knob 0 rounds 0.6 up to 1, knob 1 clamps 300 down to 255 and knob 2 clamps -3 up to 0;
    // nothing is held yet, so the returned list is empty.
    const auto held = knobs.applyRemote({ { 0, 0.6 }, { 1, 300.0 }, { 2, -3.0 }, { 3, 12.5 } });
    EXPECT_TRUE(held.empty());
    auto now = knobs.snapshot();
    EXPECT_EQ(now.value[0], 1.0);
    EXPECT_EQ(now.value[1], 255.0);
    EXPECT_EQ(now.value[2], 0.0);
    EXPECT_EQ(now.value[3], 12.5);

    knobs.turnByPanel(3, 99.0);
    const auto heldNow = knobs.applyRemote({ { 3, 1.0 }, { 3, 2.0 }, { 4, 7.0 } });
    // Knob 3 appears twice in the request but is listed once; knob 4 is still applied.
    ASSERT_EQ(heldNow.size(), 1u) << "a held knob is named once per request";
    EXPECT_EQ(heldNow[0], 3);
    now = knobs.snapshot();
    EXPECT_EQ(now.value[3], 99.0);
    EXPECT_TRUE(now.held[3]);
    EXPECT_EQ(now.value[4], 7.0);

    knobs.release(3);
    // After the release, the remote value replaces the panel's 99.
    knobs.applyRemote({ { 3, 1.0 } });
    EXPECT_EQ(knobs.snapshot().value[3], 1.0);
}

TEST(SvaUnitPieces, RequestLineParsing)
{
    struct Case
    {
        const char* line;
        bool ok;
        const char* path;
        const char* query;
    };
    // The target splits at the first '?', so "a?b" stays whole in the query; versions other than
    // 1.0 and 1.1, a digit in the method, a control byte in the target and a fourth token are all
    // refused.
    const Case cases[] = {
        { "GET /dinfo HTTP/1.1", true, "/dinfo", "" },
        { "GET /knob?2/127.5/4/3 HTTP/1.1", true, "/knob", "2/127.5/4/3" },
        { "GET /knob?a?b HTTP/1.0", true, "/knob", "a?b" },
        { "POST /x HTTP/1.1", true, "/x", "" },
        { "GET /dinfo HTTP/1.2", false, "", "" },
        { "GET /dinfo", false, "", "" },
        { "GET dinfo HTTP/1.1", false, "", "" },
        { "G3T /dinfo HTTP/1.1", false, "", "" },
        { "GET /di\x01nfo HTTP/1.1", false, "", "" },
        { "GET /dinfo HTTP/1.1 extra", false, "", "" },
        { "", false, "", "" },
    };
    for (const Case& c : cases)
    {
        HttpRequest request;
        std::string reason;
        EXPECT_EQ(parseRequestLine(c.line, request, reason), c.ok) << c.line;
        if (c.ok)
        {
            EXPECT_EQ(request.path, c.path) << c.line;
            EXPECT_EQ(request.query, c.query) << c.line;
        }
    }
}

TEST(SvaUnitPieces, AnswerLengthNeverPutsA404IntoTheHeaders)
{
    // Lengths such as 404, 1404 and 4040..4049 would make the plug-in take the page for an error page.
    for (size_t length = 0; length < 5000; ++length)
    {
        // Each body length from 0 to 4999 is serialised; a Content-Length of 404 or 4040 would put
        // "404" into the headers, so for such lengths the output must differ, with padding that
        // the length counts.
        HttpResponse response;
        response.body = std::string(length, 'a');
        const std::string text = response.serialise();
        EXPECT_EQ(text.find("404", 1), std::string::npos) << "body length " << length;

        // The body goes out whole, at most followed by padding newlines that the length counts.
        const std::string sent = text.substr(text.find("\r\n\r\n") + 4);
        EXPECT_EQ(sent.compare(0, length, response.body), 0) << "body length " << length;
        // Anything after the body must be '\n' only.
        EXPECT_EQ(sent.find_first_not_of('\n', length), std::string::npos) << "body length " << length;
        EXPECT_NE(text.find("Content-Length: " + std::to_string(sent.size()) + "\r\n"), std::string::npos);
    }

    HttpResponse notFound = makeErrorResponse(404, "Not Found", "");
    // rfind with position 0 is a starts-with check; the error response keeps "404 Not Found" in
    // its status line, unlike the ordinary responses checked above.
    EXPECT_EQ(notFound.serialise().rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
}

TEST(SvaUnitPieces, ReportTextSplitsWhereThePluginSplitsIt)
{
    KnobState knobs;
    knobs.applyRemote({ { 0, 1.0 }, { 2, 127.5 }, { 6, 255.0 } });
    knobs.turnByPanel(4, 33.0);
    // Knob 4 is turned by the panel and the comp value is -5, so both show up in the report text.
    const std::string text = Reporter::reportText(knobs.snapshot(), -5);

    std::string knobPart;
    std::string compPart;
    ASSERT_TRUE(splitReport(text, knobPart, compPart)) << text;
    EXPECT_EQ(compPart, "{\"comp\": -5}");

    JsonValue knobObject;
    size_t used = 0;
    ASSERT_TRUE(parseJson(knobPart, knobObject, &used)) << knobPart;
    // The plug-in's split leaves a closing quote after the knob object, which the JSON parse does
    // not use.
    EXPECT_EQ(knobPart.substr(used), "\"");
    const JsonValue* entries = knobObject.find("knobs");
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->items.size(), 8u);
    EXPECT_EQ(entries->items[2].items[0].number, 127.5);
    EXPECT_EQ(entries->items[4].items[0].number, 33.0);
    // Item 4 of each knob entry is its held flag, 1 for the knob turned by the panel.
    EXPECT_EQ(entries->items[4].items[4].number, 1.0);
    EXPECT_EQ(entries->items[0].items[0].number, 1.0);
    // The split point is the first "]],", so it must coincide with the last "]]" in the text; an
    // earlier one would cut the knob list short.
    EXPECT_EQ(text.find("]],"), text.rfind("]]")) << "the first ]], must be the end of the knobs";
}

TEST(SvaUnitPieces, NumbersAreWrittenShort)
{
    // Whole values drop the fractional part, and fractions keep only the digits they need.
    EXPECT_EQ(formatNumber(255.0), "255");
    EXPECT_EQ(formatNumber(0.0), "0");
    EXPECT_EQ(formatNumber(127.5), "127.5");
    EXPECT_EQ(formatNumber(42.37), "42.37");
}

TEST(SvaUnitPieces, JsonQuoteKeepsEveryByteReadable)
{
    // Nine bytes: a quote, a backslash, a newline, a control byte and a high byte among letters;
    // all must survive quoting and parsing unchanged.
    const std::string nasty = std::string("a\"b\\c\n\x01\xff", 9);
    JsonValue parsed;
    ASSERT_TRUE(parseJson(jsonQuote(nasty), parsed));
    EXPECT_EQ(parsed.text, nasty);
}

TEST(SvaUnitPieces, DiscoveryReplyPutsTheSerialThreeAfterTheFirstColon)
{
    for (const char* name : { "SVA", "X", "Unit-7" })
    {
        const std::string reply = DiscoveryResponder::replyText(name, "AB12345678");
        EXPECT_EQ(serialFromDiscoveryReply(reply), "AB12345678") << reply;
        EXPECT_TRUE(containsWholeWord(reply, name)) << reply;
        EXPECT_LE(reply.size(), 511u);
    }
}

// A host registry with a 30 s lifetime whose event lines go to a scratch file.
class HostRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(sink.file, nullptr); }

    static in_addr address(const char* text)
    {
        in_addr result {};
        inet_pton(AF_INET, text, &result);
        return result;
    }

    // Sink is declared before log so that the file exists when log is built, and it is destroyed
    // after log and hosts, which closes the file last.
    struct Sink
    {
        std::FILE* file = std::tmpfile();
        ~Sink()
        {
            if (file != nullptr)
                std::fclose(file);
        }
    } sink;
    EventLog log { sink.file };
    HostRegistry hosts { log, std::chrono::seconds(30) };
};

TEST_F(HostRegistryTest, HostsExpireAfterTheirLifetimeAndTheListIsBounded)
{
    // All times are passed in explicitly, so expiry is tested without sleeping.
    const auto start = HostRegistry::Clock::now();

    const in_addr first = address("10.77.0.1");
    hosts.touch(first, start);
    EXPECT_EQ(hosts.activeHosts(start + std::chrono::seconds(29)).size(), 1u);
    hosts.touch(first, start + std::chrono::seconds(20)); // contact again: the lifetime starts anew
    // At 45 s it is 25 s since the second touch, still within the 30 s lifetime; at 51 s it is 31
    // s, so the host has expired.
    EXPECT_EQ(hosts.activeHosts(start + std::chrono::seconds(45)).size(), 1u);
    EXPECT_TRUE(hosts.activeHosts(start + std::chrono::seconds(51)).empty());

    for (uint32_t i = 0; i < 200; ++i)
    {
        in_addr host {};
        host.s_addr = htonl(0x0a4d0000u + i);
        // 200 distinct addresses, 1 ms apart; the list keeps no more than maxHosts of them.
        hosts.touch(host, start + std::chrono::seconds(60) + std::chrono::milliseconds(i));
    }
    EXPECT_EQ(hosts.activeHosts(start + std::chrono::seconds(61)).size(), HostRegistry::maxHosts);
}

TEST_F(HostRegistryTest, AHostThatAskedForReportsNeverExpires)
{
    const auto start = HostRegistry::Clock::now();

    const in_addr subscriber = address("10.77.0.1"), visitor = address("10.77.0.2"), later = address("10.77.0.3");
    hosts.touch(subscriber, start, true);
    hosts.touch(visitor, start);
    hosts.touch(later, start);
    hosts.touch(later, start + std::chrono::seconds(1), true); // a host that subscribes on a later contact

    // Five hours later only the two subscribers remain, listed here in the order they were first
    // touched.
    const auto active = hosts.activeHosts(start + std::chrono::hours(5));
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].s_addr, subscriber.s_addr);
    EXPECT_EQ(active[1].s_addr, later.s_addr);

    // Plain contact afterwards does not take the subscription away.
    hosts.touch(subscriber, start + std::chrono::hours(5));
    EXPECT_EQ(hosts.activeHosts(start + std::chrono::hours(6)).size(), 2u);
}

TEST_F(HostRegistryTest, ReadingTheInfoPageSubscribesAndOtherPagesDoNot)
{
    // Name, serial and report port, the same values as the unit's defaults.
    UnitSettings settings("SVA", "SV00000001", 5005);
    KnobState knobs;
    UnitPages pages(settings, knobs, hosts, log);

    const struct
    {
        const char* host;
        const char* method;
        const char* path;
        bool subscribes;
    } table[] = {
        { "10.77.0.1", "GET", "/info", true },
        { "10.77.0.2", "GET", "/dinfo", false },
        { "10.77.0.3", "GET", "/knob", false },
        { "10.77.0.4", "POST", "/info", false },
        { "10.77.0.5", "GET", "/nothing", false },
    };

    for (const auto& row : table)
    {
        HttpRequest request;
        request.method = row.method;
        request.path = row.path;
        request.target = row.path;
        request.version = "HTTP/1.1";
        // Every request records the sender as a host, but only GET /info subscribes it.
        pages.handle(request, address(row.host));
    }

    EXPECT_EQ(hosts.activeHosts().size(), std::size(table)); // everybody is heard at first
    // Ten minutes is past the 30 s lifetime, so only subscribers remain, in table order.
    const auto later = hosts.activeHosts(HostRegistry::Clock::now() + std::chrono::minutes(10));
    std::vector<std::string> remaining;
    for (const in_addr& host : later)
        remaining.push_back(ipToString(host));
    std::vector<std::string> expected;
    for (const auto& row : table)
        if (row.subscribes)
            expected.emplace_back(row.host);
    EXPECT_EQ(remaining, expected);
}

TEST(SvaUnitPieces, SerialAndNameRules)
{
    // A serial must be exactly ten characters, and space, colon and quote are refused; the cases
    // also show that '-', '_' and '.' are accepted.
    EXPECT_TRUE(isValidSerial("SV00000001"));
    EXPECT_TRUE(isValidSerial("a-b_c.d-9Z"));
    for (const char* bad : { "", "SV0000001", "SV000000011", "SV 0000001", "SV:0000001", "SV\"0000001" })
        EXPECT_FALSE(isValidSerial(bad)) << bad;

    EXPECT_TRUE(isValidDeviceName("SVA"));
    // The last name has 33 characters and is refused as too long; empty names and names with a
    // space, colon or quote are refused too.
    for (const char* bad : { "", "S A", "S:A", "S\"A", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456" })
        EXPECT_FALSE(isValidDeviceName(bad)) << bad;
}

TEST(SvaUnitPieces, OptionsDefaultsAndValues)
{
    Options defaults;
    std::string error;
    // An empty argument list must parse and leave every option at its default.
    ASSERT_TRUE(parseOptions({}, defaults, error)) << error;
    EXPECT_EQ(defaults.serial, "SV00000001");
    EXPECT_EQ(defaults.name, "SVA");
    EXPECT_EQ(defaults.httpPort, 80);
    EXPECT_EQ(defaults.reportPort, 5005);
    EXPECT_EQ(defaults.reportInterval.count(), 100);
    EXPECT_EQ(defaults.bindAddress.s_addr, htonl(INADDR_ANY));

    Options set;
    // Options are accepted both as "--name value" and as "--name=value".
    ASSERT_TRUE(parseOptions({ "--bind", "10.77.0.2", "--http-port=8080", "--report-port", "6000", "--report-interval-ms", "250" },
                             set, error))
        << error;
    // bindText keeps the address as it was written on the command line.
    EXPECT_EQ(set.bindText, "10.77.0.2");
    EXPECT_EQ(set.httpPort, 8080);
    EXPECT_EQ(set.reportPort, 6000);
    EXPECT_EQ(set.reportInterval.count(), 250);
}

} // namespace
} // namespace sva::test
