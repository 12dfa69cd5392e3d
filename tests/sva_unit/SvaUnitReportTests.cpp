// The simulated unit's knob reports: who gets them, their shape as the plug-in's receiver splits and
// parses them, and the control commands that steer them.

#include "PluginRules.h"
#include "SvaUnitFixture.h"

#include <chrono>
#include <functional>
#include <thread>

namespace sva::test
{
namespace
{
using Clock = std::chrono::steady_clock;

// A report after parseReport: comp stays -1 until a report has been parsed.
struct ParsedReport
{
    // parseReport checks item 0 (the value) and item 4 (the override flag); the tests also read
    // item 2.
    std::vector<std::vector<double>> knobs; // per knob: the five items
    double comp = -1;
};

/** Splits and parses a report as the plug-in does; fails the test on any deviation. */
::testing::AssertionResult parseReport(const std::string& text, ParsedReport& report)
{
    std::string knobPart;
    std::string compPart;
    if (!splitReport(text, knobPart, compPart))
        return ::testing::AssertionFailure() << "no ]], in " << text;

    // The receiver drops "]]," and one more character: that character must be the blank.
    const size_t joint = text.find("]],");
    // The 12 characters compared are `]]` (2), the comma (1), the blank (1), `"comp"` (6), the
    // colon (1) and the blank (1).
    if (text.compare(joint, 12, "]], \"comp\": ") != 0)
        return ::testing::AssertionFailure() << "the knobs are not followed by ]], and one blank and comp: " << text;

    JsonValue knobObject;
    size_t used = 0;
    // used is how many characters the object took; the rest of the knob part must be exactly one
    // double quote.
    if (!parseJson(knobPart, knobObject, &used) || !knobObject.isObject() || knobPart.substr(used) != "\"")
        return ::testing::AssertionFailure() << "knob part is not one object plus the quote: " << knobPart;
    if (knobObject.members.size() != 1 || knobObject.members[0].first != "knobs")
        return ::testing::AssertionFailure() << "knob part must hold only knobs: " << knobPart;

    JsonValue compObject;
    if (!parseJson(compPart, compObject) || !compObject.isObject() || compObject.members.size() != 1)
        return ::testing::AssertionFailure() << "comp part is not a complete object: " << compPart;
    const JsonValue* comp = compObject.find("comp");
    // An integer survives the round trip through int: 7.0 passes, while 7.5 becomes 7 and fails.
    if (comp == nullptr || !comp->isNumber() || comp->number != static_cast<double>(static_cast<int>(comp->number)))
        return ::testing::AssertionFailure() << "comp is not an integer: " << compPart;
    report.comp = comp->number;

    const JsonValue& knobs = knobObject.members[0].second;
    if (!knobs.isArray() || knobs.items.size() != 8)
        return ::testing::AssertionFailure() << "knobs must have 8 entries: " << text;

    report.knobs.clear();
    for (size_t id = 0; id < knobs.items.size(); ++id)
    {
        const JsonValue& entry = knobs.items[id];
        if (!entry.isArray() || entry.items.size() != 5)
            return ::testing::AssertionFailure() << "entry " << id << " is not an array of five: " << text;
        std::vector<double> items;
        for (const JsonValue& item : entry.items)
        {
            if (!item.isNumber())
                return ::testing::AssertionFailure() << "entry " << id << " holds a non-number: " << text;
            items.push_back(item.number);
        }
        // Knob 0 reports 0..1 and the others 0..255; for example, 127.5 on knob 2 passes.
        const double maximum = id == 0 ? 1.0 : 255.0;
        if (items[0] < 0.0 || items[0] > maximum)
            return ::testing::AssertionFailure() << "entry " << id << " value out of range: " << text;
        if (items[4] != 0.0 && items[4] != 1.0)
            return ::testing::AssertionFailure() << "entry " << id << " override flag is not 0 or 1: " << text;
        report.knobs.push_back(items);
    }
    return ::testing::AssertionSuccess();
}

class SvaUnitReports : public SvaUnitFixture
{
protected:
    /** Waits for a report on the endpoint that satisfies the predicate. */
    bool waitReport(UdpEndpoint& endpoint, const std::function<bool(const ParsedReport&)>& predicate,
                    ParsedReport& report, int timeoutMs = 3000, std::string* fromIp = nullptr)
    {
        // Datagrams that do not satisfy the predicate are dropped, and every one received must
        // parse; the first malformed one records a test failure and ends the wait.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            std::string text;
            std::string from;
            // The wait is never below 1 ms, so a deadline only just reached still gives one short
            // receive.
            if (!endpoint.receive(text, from, static_cast<int>(std::max<long long>(left, 1)), nullptr))
                return false;
            if (fromIp != nullptr)
                *fromIp = from;
            ParsedReport parsed;
            const ::testing::AssertionResult shape = parseReport(text, parsed);
            EXPECT_TRUE(shape);
            if (!shape)
                return false;
            if (predicate(parsed))
            {
                report = parsed;
                return true;
            }
        }
        return false;
    }

    // Any datagram counts; its shape is not checked.
    bool anyReport(UdpEndpoint& endpoint, int timeoutMs)
    {
        std::string text;
        std::string from;
        return endpoint.receive(text, from, timeoutMs);
    }

    // Predicate that accepts every report, for waits that only need one to arrive.
    static bool any(const ParsedReport&) { return true; }
};

TEST_F(SvaUnitReports, NoReportsBeforeAPluginHasTalkedToTheUnit)
{
    startUnit();
    // 500 ms of silence stands for no reports after start.
    EXPECT_FALSE(anyReport(reports, 500));
}

TEST_F(SvaUnitReports, AnHttpRequestStartsReportsOfThePluginsShape)
{
    startUnit();
    get("/info");

    std::string text;
    std::string from;
    ASSERT_TRUE(reports.receive(text, from, 2000)) << unit->transcript();
    EXPECT_EQ(from, unitIp);
    EXPECT_TRUE(startsWith(text, "{\"knobs\": [")) << text;
    ParsedReport report;
    EXPECT_TRUE(parseReport(text, report));
    // A unit that has had no comp command reports comp 0.
    EXPECT_EQ(report.comp, 0.0);
}

TEST_F(SvaUnitReports, ADiscoveryDatagramAlsoStartsReports)
{
    startUnit();
    UdpEndpoint plugin;
    // The endpoint is bound to port 4028 and sends to the unit's port 4029.
    ASSERT_TRUE(plugin.bind(unitIp, 4028));
    ASSERT_TRUE(plugin.sendTo(unitIp, 4029, "Ciao Mac ist hier"));
    ParsedReport report;
    EXPECT_TRUE(waitReport(reports, any, report, 2000));
}

TEST_F(SvaUnitReports, ReportsKeepComingAtTheInterval)
{
    startUnit();
    get("/info");
    int received = 0;
    // Five reports at the 100 ms interval; the deadline is only there to end the loop, with room for a
    // loaded machine.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Stops after five reports or ten seconds, whichever comes first.
    while (received < 5 && Clock::now() < deadline)
        if (anyReport(reports, 2000))
            ++received;
    EXPECT_EQ(received, 5);
}

TEST_F(SvaUnitReports, ReportsCarryKnobValuesAndFrontPanelOverrides)
{
    startUnit();
    get("/knob?0/1/2/127.5/7/42.37");
    expectAck("turn 5 42");

    ParsedReport report;
    // Earlier reports can predate the HTTP change or the front-panel turn, so the wait holds out
    // for a report showing both.
    ASSERT_TRUE(waitReport(reports,
                           [](const ParsedReport& r) { return r.knobs[5][0] == 42.0 && r.knobs[2][0] == 127.5; },
                           report))
        << unit->transcript();
    EXPECT_EQ(report.knobs[0][0], 1.0);
    EXPECT_EQ(report.knobs[7][0], 42.37);
    EXPECT_EQ(report.knobs[5][4], 1.0) << "held by the front panel";
    EXPECT_EQ(report.knobs[2][4], 0.0);
    EXPECT_EQ(report.knobs[0][2], 1.0) << "bypass reports its range as 0..1";

    expectAck("release 5");
    // After release the override flag clears, while the value the panel left stays at 42.
    ASSERT_TRUE(waitReport(reports, [](const ParsedReport& r) { return r.knobs[5][4] == 0.0; }, report));
    EXPECT_EQ(report.knobs[5][0], 42.0);
}

TEST_F(SvaUnitReports, SilentStopsReportsAndResumeStartsThemAgain)
{
    startUnit();
    get("/info");
    ASSERT_TRUE(anyReport(reports, 2000));

    expectAck("silent");
    std::this_thread::sleep_for(std::chrono::milliseconds(250)); // a report may have been on its way
    // Drops reports sent before silent took effect, so only later ones count.
    reports.drain();
    EXPECT_FALSE(anyReport(reports, 600));

    expectAck("resume");
    EXPECT_TRUE(anyReport(reports, 2000));
}

TEST_F(SvaUnitReports, ReportPortChangeMovesReportsAndTheInfoPage)
{
    startUnit();
    UdpEndpoint moved;
    // Port 0 lets the system pick a free port, read back through port().
    ASSERT_TRUE(moved.bind(unitIp, 0));
    get("/info");
    ASSERT_TRUE(anyReport(reports, 2000));

    expectAck("report-port " + std::to_string(moved.port()));
    EXPECT_EQ(reportPortFromInfo(get("/info")), moved.port());
    EXPECT_TRUE(anyReport(moved, 2000));

    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    reports.drain();
    // Queued reports are drained first, so only reports sent after the change are counted.
    EXPECT_FALSE(anyReport(reports, 500)) << "reports still reach the old port";
}

TEST_F(SvaUnitReports, CompCommandSetsTheCompMember)
{
    startUnit();
    get("/info");
    expectAck("comp 7");
    ParsedReport report;
    // Reports already in flight may still carry the old comp, so the wait is for one showing 7.
    EXPECT_TRUE(waitReport(reports, [](const ParsedReport& r) { return r.comp == 7.0; }, report));
}

TEST_F(SvaUnitReports, ReportsLeaveFromTheUnitsBoundAddress)
{
    // The plug-in accepts reports only from the address it talks to.
    UdpEndpoint anyAddress;
    // Bound to every local address, the endpoint reveals the source address the unit really sends
    // from.
    ASSERT_TRUE(anyAddress.bind("0.0.0.0", 0));
    SvaUnitProcess other({ "--bind", "127.0.0.5", "--http-port", "0", "--report-port", std::to_string(anyAddress.port()) });
    // httpPort() is read from the ready event, so waitReady must succeed first.
    ASSERT_TRUE(other.waitReady()) << other.stderrText();

    // An HTTP request starts reports, as the test above shows.
    ASSERT_FALSE(httpGet("127.0.0.5", other.httpPort(), "/info").empty());
    std::string text;
    std::string from;
    ASSERT_TRUE(anyAddress.receive(text, from, 2000)) << other.transcript();
    EXPECT_EQ(from, "127.0.0.5");
}

} // namespace
} // namespace sva::test
