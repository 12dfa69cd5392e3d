// The built standalone program ended by a signal (a service manager's SIGTERM, Ctrl-C's SIGINT) writes its
// settings and the device list as when its window is closed. It finds a simulated unit over a bridge of
// this test's private network namespace, runs on a private X server, and the test then sends the signal.
#include "tests/clap/XDisplay.h"
#include "tests/standalone/StandaloneProgram.h"
#include "tests/support/NetTopology.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using sva::test::clap::XvfbServer;
using sva::test::standalone::contentOf;
using sva::test::standalone::RunningProgram;
using sva::test::standalone::waitUntil;

namespace
{
    struct SignalCase
    {
        const char* name;
        int signal;
    };

    void PrintTo (const SignalCase& c, std::ostream* out) { *out << c.name; }

    class StandaloneEndedBySignal : public ::testing::TestWithParam<SignalCase> {};

    std::string configFolder()
    {
        const char* xdg = std::getenv ("XDG_CONFIG_HOME");
        if (xdg != nullptr && *xdg == '/')
            return xdg;
        const char* home = std::getenv ("HOME");
        return std::string (home != nullptr ? home : "") + "/.config";
    }

    std::string homeFolder()
    {
        const char* home = std::getenv ("HOME");
        return home != nullptr ? home : "";
    }
} // namespace

TEST_P (StandaloneEndedBySignal, WritesItsSettingsAndTheDeviceListAsOnAClose)
{
#ifndef SVA_UNIT_PATH
    GTEST_SKIP() << "the simulated unit is not part of this build";
#else
    const std::string serial = "SV00000777";
    const auto settingsFile = homeFolder() + "/.config/SollvaraV2.settings";
    const auto deviceFile = configFolder() + "/Morvane/SVA/device_settings.xml";
    std::remove (settingsFile.c_str());
    std::remove (deviceFile.c_str());

    sva::test::NetTopology topology;
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* peer = topology.addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology.lastError();
    auto* unit = topology.startUnit (*peer, SVA_UNIT_PATH, { "--bind", peer->address, "--serial", serial });
    ASSERT_NE (unit, nullptr) << topology.lastError();

    XvfbServer server;
    ASSERT_TRUE (server.isRunning()) << server.error;
    const char* tmp = std::getenv ("TMPDIR");
    const std::string errorLog = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/sva-standalone-signal-"
                                 + std::to_string (getpid()) + ".log";
    RunningProgram program (server.display, errorLog);

    // Bound to the unit once it has asked for the report port; the device list holds the unit by then.
    ASSERT_TRUE (unit->waitForLineContaining ("\"target\":\"/info\"", 60000)) << "the program did not find the unit";
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    ASSERT_TRUE (program.isRunning()) << contentOf (errorLog);

    ASSERT_TRUE (program.endWith (GetParam().signal, 20000)) << "the program did not end";
    EXPECT_TRUE (WIFEXITED (program.exitStatus)) << "ended by signal " << WTERMSIG (program.exitStatus);
    EXPECT_EQ (WEXITSTATUS (program.exitStatus), 0);

    const auto settings = contentOf (settingsFile);
    EXPECT_NE (settings.find ("filterState"), std::string::npos) << "settings: " << settings.substr (0, 400);
    EXPECT_NE (settings.find ("windowX"), std::string::npos) << "settings: " << settings.substr (0, 400);

    const auto devices = contentOf (deviceFile);
    EXPECT_NE (devices.find ("<MVWState"), std::string::npos) << "device list: " << devices;
    EXPECT_NE (devices.find (serial), std::string::npos) << "device list: " << devices;
#endif
}

INSTANTIATE_TEST_SUITE_P (Signals, StandaloneEndedBySignal,
                          ::testing::Values (SignalCase { "SIGTERM", SIGTERM }, SignalCase { "SIGINT", SIGINT }),
                          [] (const ::testing::TestParamInfo<SignalCase>& info) { return std::string (info.param.name); });
