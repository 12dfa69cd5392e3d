// The built standalone program on a private X server that runs no window manager: what its window puts on
// the screen, started and ended ten times. The program runs in this test's private network namespace and
// with its temporary home and editor-settings folder (tests/support/NetIsolation).
#include "tests/clap/XDisplay.h"
#include "tests/standalone/StandaloneProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using sva::test::clap::describeWindows;
using sva::test::clap::TopLevelWindow;
using sva::test::clap::XvfbServer;
using sva::test::standalone::contentOf;
using sva::test::standalone::RunningProgram;
using sva::test::standalone::waitUntil;

namespace
{

TEST (StandaloneOnBareDisplay, ShowsOnlyItsOwnWindowEachOfTenTimesItIsStarted)
{
    XvfbServer server;
    ASSERT_TRUE (server.isRunning()) << server.error;
    const char* tmp = std::getenv ("TMPDIR");
    const std::string errorLog = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/sva-standalone-"
                                 + std::to_string (getpid()) + ".log";

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        RunningProgram program (server.display, errorLog);

        ASSERT_TRUE (waitUntil ([&] { return ! sva::test::clap::viewableTopLevelWindows (server.display).empty()
                                             || ! program.isRunning(); }, 20000))
            << "the program showed no window";
        // Windows built along with the editor come up within the same turn of the message loop; give any
        // late one time to appear.
        std::this_thread::sleep_for (std::chrono::milliseconds (700));

        ASSERT_TRUE (program.isRunning()) << "the program ended (status " << program.exitStatus << "):\n"
                                          << contentOf (errorLog);
        const auto screen = sva::test::clap::viewableTopLevelWindows (server.display);
        ASSERT_EQ (screen.size(), 1u) << "on screen:" << describeWindows (screen);
        EXPECT_GE (screen[0].width, 285) << describeWindows (screen);

        program.stop();
        EXPECT_TRUE (waitUntil ([&] { return sva::test::clap::viewableTopLevelWindows (server.display).empty(); }, 5000))
            << "a window outlived the program";
        EXPECT_EQ (contentOf (errorLog).find ("X Error"), std::string::npos) << contentOf (errorLog);
    }
}

} // namespace

namespace
{

/** The editor-settings file as the framework writes it, holding only the scale. */
void storeScale (const std::string& scale)
{
    const char* folder = std::getenv ("SVA_EDITOR_SETTINGS_DIR");
    ASSERT_NE (folder, nullptr) << "the test harness sets the editor-settings folder";
    mkdir (folder, 0700);
    std::ofstream file (std::string (folder) + "/SVA.settings", std::ios::trunc);
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"scaleFactor\" val=\""
         << scale << "\"/>\n</PROPERTIES>\n";
}

struct ScreenCase
{
    const char* scale;
    int screenWidth, screenHeight;
};

class StandaloneOnSmallScreen : public ::testing::TestWithParam<ScreenCase>
{
};

TEST_P (StandaloneOnSmallScreen, OpensInsideTheScreenWithItsTitleBarAndCornerReachable)
{
    const auto& c = GetParam();
    storeScale (c.scale);

    XvfbServer server (std::to_string (c.screenWidth) + "x" + std::to_string (c.screenHeight) + "x24");
    ASSERT_TRUE (server.isRunning()) << server.error;
    const char* tmp = std::getenv ("TMPDIR");
    const std::string errorLog = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/sva-standalone-small-"
                                 + std::to_string (getpid()) + ".log";

    RunningProgram program (server.display, errorLog);
    ASSERT_TRUE (waitUntil ([&] { return ! sva::test::clap::viewableTopLevelWindows (server.display).empty()
                                         || ! program.isRunning(); }, 20000))
        << "the program showed no window";
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    ASSERT_TRUE (program.isRunning()) << contentOf (errorLog);

    const auto screen = sva::test::clap::viewableTopLevelWindows (server.display);
    ASSERT_EQ (screen.size(), 1u) << describeWindows (screen);
    const auto& window = screen[0];
    EXPECT_GE (window.x, 0) << describeWindows (screen);
    EXPECT_GE (window.y, 0) << describeWindows (screen);
    EXPECT_LE (window.x + window.width, c.screenWidth) << "at x " << window.x << describeWindows (screen);
    EXPECT_LE (window.y + window.height, c.screenHeight) << "at y " << window.y << describeWindows (screen);
    program.stop();
}

INSTANTIATE_TEST_SUITE_P (Cases, StandaloneOnSmallScreen,
    ::testing::Values (ScreenCase { "2.0", 1920, 1080 }, ScreenCase { "4.0", 1280, 800 }, ScreenCase { "1.0", 1024, 600 },
                       ScreenCase { "0.5", 1024, 600 }),
    [] (const ::testing::TestParamInfo<ScreenCase>& info)
    {
        return std::to_string (info.index) + "_scale_" + std::string (info.param.scale).replace (1, 1, "_") + "_on_"
               + std::to_string (info.param.screenWidth) + "x" + std::to_string (info.param.screenHeight);
    });

} // namespace

namespace
{

/** The one window the program shows on the server, once it is up; false when there is none. */
bool waitForTheWindow (XvfbServer& server, RunningProgram& program, TopLevelWindow& window)
{
    if (! waitUntil ([&] { return ! sva::test::clap::viewableTopLevelWindows (server.display).empty() || ! program.isRunning(); }, 20000))
        return false;
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    const auto screen = sva::test::clap::viewableTopLevelWindows (server.display);
    if (screen.size() != 1)
        return false;
    window = screen[0];
    return true;
}

TEST (StandaloneAfterALargerScreen, OpensInsideTheSmallerScreenItIsStartedOnNext)
{
    const char* tmp = std::getenv ("TMPDIR");
    const std::string errorLog = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/sva-standalone-moved-"
                                 + std::to_string (getpid()) + ".log";
    TopLevelWindow window;
    {
        // Closed on a large screen, where its place is kept in its settings.
        XvfbServer large ("2560x1440x24");
        ASSERT_TRUE (large.isRunning()) << large.error;
        RunningProgram program (large.display, errorLog);
        ASSERT_TRUE (waitForTheWindow (large, program, window)) << contentOf (errorLog);
        ASSERT_TRUE (program.endWith (SIGTERM, 20000));
    }

    XvfbServer small ("1024x600x24");
    ASSERT_TRUE (small.isRunning()) << small.error;
    RunningProgram program (small.display, errorLog);
    ASSERT_TRUE (waitForTheWindow (small, program, window)) << contentOf (errorLog);
    EXPECT_GE (window.x, 0);
    EXPECT_GE (window.y, 0);
    EXPECT_LE (window.x + window.width, 1024) << "at x " << window.x << ", " << window.width << " wide";
    EXPECT_LE (window.y + window.height, 600) << "at y " << window.y << ", " << window.height << " high";
    program.stop();
}


/** Starts the program on the server and waits until its one window stands; fails the test otherwise. */
void startAndWaitForItsWindow (RunningProgram& program, const XvfbServer& server, const std::string& errorLog, int settleMs,
                               std::vector<TopLevelWindow>& screen)
{
    ASSERT_TRUE (waitUntil ([&] { return ! sva::test::clap::viewableTopLevelWindows (server.display).empty()
                                         || ! program.isRunning(); }, 20000))
        << "the program showed no window";
    std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
    ASSERT_TRUE (program.isRunning()) << contentOf (errorLog);

    screen = sva::test::clap::viewableTopLevelWindows (server.display);
    ASSERT_EQ (screen.size(), 1u) << describeWindows (screen);
}

/** How many pixels of the area, as the server shows it, have exactly this colour (0xRRGGBB). */
int pixelsOfColour (const std::string& display, int x, int y, int width, int height, unsigned long rgb)
{
    auto* connection = XOpenDisplay (display.c_str());
    if (connection == nullptr)
        return -1;

    int count = 0;
    if (auto* image = XGetImage (connection, DefaultRootWindow (connection), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
    {
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                count += (XGetPixel (image, column, row) & 0xffffffUL) == rgb ? 1 : 0;
        XDestroyImage (image);
    }
    XCloseDisplay (connection);
    return count;
}

TEST (StandaloneOnScreen, ShowsNoAudioBannerAndKeepsTheUsersScaleThroughItsStartAndEnd)
{
    storeScale ("0.5");
    XvfbServer server ("1600x900x24");
    ASSERT_TRUE (server.isRunning()) << server.error;
    const char* tmp = std::getenv ("TMPDIR");
    const std::string errorLog = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/sva-standalone-banner-"
                                 + std::to_string (getpid()) + ".log";

    RunningProgram program (server.display, errorLog);
    std::vector<TopLevelWindow> screen;
    startAndWaitForItsWindow (program, server, errorLog, 1500, screen);
    if (screen.size() != 1)
        return;
    const auto& window = screen[0];

    // The framework's banner ("Audio input is muted to avoid feedback loop") is a pale yellow strip with a
    // dark yellow edge across the window's top; neither colour is anywhere in the window.
    EXPECT_EQ (pixelsOfColour (server.display, window.x, window.y, window.width, window.height, 0xfafad2), 0)
        << "the audio input banner is shown";
    EXPECT_EQ (pixelsOfColour (server.display, window.x, window.y, window.width, window.height, 0xb8860b), 0)
        << "the audio input banner is shown";

    program.stop();

    // Whatever sizes the window passed through while opening and closing, the user's scale stays.
    const char* folder = std::getenv ("SVA_EDITOR_SETTINGS_DIR");
    ASSERT_NE (folder, nullptr);
    const auto settings = contentOf (std::string (folder) + "/SVA.settings");
    EXPECT_NE (settings.find ("val=\"0.5\""), std::string::npos) << settings;
}

} // namespace
