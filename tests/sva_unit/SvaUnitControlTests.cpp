// The simulated unit as a program: options, the control channel on stdin, start-up and shut-down.

#include "PluginRules.h"
#include "SvaUnitFixture.h"

#include <csignal>
#include <thread>

namespace sva::test
{
namespace
{

class SvaUnitControl : public SvaUnitFixture
{
protected:
    // Expects exit code 0 within 3 s, then a "stopped" event whose reason names the signal.
    void expectCleanStopOn(int signalNumber, const std::string& reason)
    {
        ASSERT_TRUE(unit->signal(signalNumber));
        EXPECT_EQ(unit->waitExit(3000), 0);
        JsonValue stopped;
        EXPECT_TRUE(unit->waitEvent("stopped", stopped, 1000)) << unit->transcript();
        EXPECT_EQ(stopped.str("reason"), reason);
    }
};

TEST_F(SvaUnitControl, ReadyLineNamesTheUnitAndItsPorts)
{
    // The serial has ten characters; the name has no spaces or colons, which the bad-option cases
    // below reject.
    startUnit({ "--serial", "QQ12345678", "--name", "SVA" });
    const JsonValue& ready = unit->readyEvent();
    EXPECT_EQ(ready.str("name"), "SVA");
    EXPECT_EQ(ready.str("serial"), "QQ12345678");
    EXPECT_EQ(ready.str("bind"), "127.0.0.1");
    EXPECT_GT(ready.num("http_port"), 0);
    EXPECT_EQ(ready.num("discovery_port"), 4029);
    // The ready event must name the port of the fixture's report receiver.
    EXPECT_EQ(ready.num("report_port"), reports.port());
    EXPECT_EQ(ready.num("report_interval_ms"), 100);
}

TEST_F(SvaUnitControl, BadCommandsAreReportedAndTheUnitCarriesOn)
{
    startUnit();
    // Each line is malformed: a wrong argument count, a knob outside 0 to 7, a non-number, a
    // serial that is not ten characters or that holds a quote, a port outside 1 to 65535, or extra
    // words after a command that takes none.
    const char* bad[] = {
        "bogus", "turn", "turn 8 10", "turn -1 10", "turn 1 abc", "turn 1 2 3", "release x", "release 9",
        "dinfo404 maybe", "info500", "serial 123", "serial ABCDEFGHIJK", "serial ABCDE\"GHIJ",
        "report-port 0", "report-port 70000", "report-port x", "silent now", "comp 1.5", "quit now",
    };
    for (const char* line : bad)
    {
        const JsonValue answer = unit->command(line);
        EXPECT_EQ(answer.str("event"), "error") << line << "\n" << unit->transcript();
        EXPECT_FALSE(answer.str("message").empty()) << line;
    }

    // Knobs, serial and report port are all still at their defaults, so no bad command took
    // partial effect.
    const JsonValue now = state();
    EXPECT_EQ(now.str("serial"), defaultSerial);
    EXPECT_EQ(now.num("report_port"), reports.port());
    for (size_t id = 0; id < 8; ++id)
        EXPECT_EQ(knobValue(now, id), 0.0);
    EXPECT_EQ(serialFromDeviceInfo(get("/dinfo")), defaultSerial);
}

TEST_F(SvaUnitControl, OverlongCommandLineIsRejectedWithoutEffect)
{
    startUnit();
    // 5000 digits make an overlong line. After its error, a valid command must still be
    // acknowledged, and knob 1 must stay at 0.
    ASSERT_TRUE(unit->send("turn 1 " + std::string(5000, '9')));
    JsonValue error;
    EXPECT_TRUE(unit->waitEvent("error", error));
    expectAck("turn 2 5");
    const JsonValue now = state();
    EXPECT_EQ(knobValue(now, 1), 0.0);
    EXPECT_EQ(knobValue(now, 2), 5.0);
}

TEST_F(SvaUnitControl, EndOfInputDoesNotStopTheUnit)
{
    startUnit();
    unit->closeStdin();
    // -1 means the unit was still running after 500 ms.
    EXPECT_EQ(unit->waitExit(500), -1) << "the unit ended at the end of its input";
    EXPECT_EQ(serialFromDeviceInfo(get("/dinfo")), defaultSerial);
    expectCleanStopOn(SIGTERM, "SIGTERM");
}

TEST_F(SvaUnitControl, InterruptStopsCleanly)
{
    startUnit();
    get("/info"); // reports running, so that their thread is stopped too
    expectCleanStopOn(SIGINT, "SIGINT");
}

TEST_F(SvaUnitControl, QuitCommandStopsCleanly)
{
    startUnit();
    ASSERT_TRUE(unit->send("quit"));
    EXPECT_EQ(unit->waitExit(3000), 0);
}

TEST_F(SvaUnitControl, QuitWhileAClientIsConnectedStopsPromptly)
{
    startUnit();
    std::string answer;
    // The client connects, sends nothing, and would wait up to 4 s. The 100 ms sleep lets it
    // connect before quit.
    std::thread silent([&] { httpExchange(unitIp, unit->httpPort(), "", answer, 4000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(unit->send("quit"));
    // 1500 ms is well under the client's 4 s, so shut-down must not wait for it.
    EXPECT_EQ(unit->waitExit(1500), 0) << "a silent client held up the shut-down";
    silent.join();
}

class SvaUnitBadOptions : public ::testing::TestWithParam<std::vector<std::string>>
{
};

TEST_P(SvaUnitBadOptions, ExitWithUsageAndCode2)
{
    // Each case must exit with code 2, print "usage:" on stderr, and never send a ready event.
    SvaUnitProcess unit(GetParam());
    ASSERT_TRUE(unit.started());
    EXPECT_EQ(unit.waitExit(3000), 2);
    EXPECT_NE(unit.stderrText().find("usage:"), std::string::npos) << unit.stderrText();
    JsonValue ready;
    EXPECT_FALSE(unit.waitEvent("ready", ready, 100));
}

// Cases: serials that are short, long or hold a colon; a missing value; names with a space or
// colon, or empty; non-numeric or incomplete IPv4 binds; ports out of range or with trailing text;
// a zero interval; an unknown option; a stray argument; and a value given to --help.
INSTANTIATE_TEST_SUITE_P(
    Options, SvaUnitBadOptions,
    ::testing::Values(std::vector<std::string> { "--serial", "SHORT" }, std::vector<std::string> { "--serial", "ELEVENCHARS" },
                      std::vector<std::string> { "--serial", "ABCD:FGHIJ" }, std::vector<std::string> { "--serial" },
                      std::vector<std::string> { "--name", "S V A" }, std::vector<std::string> { "--name", "A:B" },
                      std::vector<std::string> { "--name", "" }, std::vector<std::string> { "--bind", "localhost" },
                      std::vector<std::string> { "--bind", "1.2.3" }, std::vector<std::string> { "--http-port", "65536" },
                      std::vector<std::string> { "--http-port", "-1" }, std::vector<std::string> { "--report-port", "0" },
                      std::vector<std::string> { "--report-port", "12x" },
                      std::vector<std::string> { "--report-interval-ms", "0" }, std::vector<std::string> { "--verbose" },
                      std::vector<std::string> { "extra" }, std::vector<std::string> { "--help=yes" }),
    namedBy<std::vector<std::string>>([](const std::vector<std::string>& options) {
        std::string text;
        for (const auto& option : options)
            text += option + " ";
        return text;
    }));

TEST(SvaUnitProgram, HelpPrintsUsageAndExitsZero)
{
    SvaUnitProcess unit({ "--help" });
    ASSERT_TRUE(unit.started());
    EXPECT_EQ(unit.waitExit(3000), 0);
    EXPECT_NE(unit.transcript().find("usage:"), std::string::npos);
}

TEST(SvaUnitProgram, OptionsAcceptTheEqualsForm)
{
    // Each "--option=value" must be read like the separated form, as the ready event shows.
    SvaUnitProcess unit({ "--bind=127.0.0.1", "--http-port=0", "--serial=EQ00000001", "--report-port=6001" });
    ASSERT_TRUE(unit.waitReady()) << unit.stderrText();
    EXPECT_EQ(unit.readyEvent().str("serial"), "EQ00000001");
    EXPECT_EQ(unit.readyEvent().num("report_port"), 6001);
}

TEST(SvaUnitProgram, HttpPortInUseEndsTheStartWithAnError)
{
    // Port 0 lets the system pick one; the second unit asks for that same port and must exit with
    // code 1 and a startup error.
    SvaUnitProcess first({ "--bind", "127.0.0.1", "--http-port", "0" });
    ASSERT_TRUE(first.waitReady()) << first.stderrText();

    SvaUnitProcess second({ "--bind", "127.0.0.1", "--http-port", std::to_string(first.httpPort()) });
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitExit(3000), 1);
    JsonValue error;
    EXPECT_TRUE(second.waitEvent("error", error, 500)) << second.transcript();
    EXPECT_EQ(error.str("source"), "startup");

    // The first unit must still answer /dinfo, with the serial read the plug-in's way.
    EXPECT_EQ(serialFromDeviceInfo(httpGet("127.0.0.1", first.httpPort(), "/dinfo")), "SV00000001")
        << "the first unit was disturbed";
}

} // namespace
} // namespace sva::test
