// The built standalone program on a private X server that runs no window manager: what its window puts on
// the screen, started and ended ten times. The program runs in this test's private network namespace and
// with its temporary home and editor-settings folder (tests/support/NetIsolation).
#include "tests/clap/XDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using sva::test::clap::describeWindows;
using sva::test::clap::TopLevelWindow;
using sva::test::clap::XvfbServer;

namespace
{

/** The standalone program as a child process on the given display, its error output kept in a file. */
class RunningProgram
{
public:
    RunningProgram (const std::string& display, const std::string& errorLog)
    {
        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            setenv ("DISPLAY", display.c_str(), 1);
            const int devNull = open ("/dev/null", O_RDWR);
            const int log = open (errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2 (devNull, 0);
            dup2 (devNull, 1);
            dup2 (log >= 0 ? log : devNull, 2);
            execl (SVA_STANDALONE_PROGRAM, SVA_STANDALONE_PROGRAM, (char*) nullptr);
            _exit (127);
        }
    }

    ~RunningProgram() { stop(); }

    bool isRunning()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            exitStatus = status;
            return false;
        }
        return true;
    }

    /** Asks the program to end, and makes sure it does. */
    void stop()
    {
        if (! isRunning())
            return;
        kill (pid, SIGTERM);
        for (int waited = 0; waited < 100 && isRunning(); ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        if (isRunning())
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }

    int exitStatus = -1;

private:
    pid_t pid = -1;
};

std::string contentOf (const std::string& path)
{
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

template <typename Predicate>
bool waitUntil (Predicate&& predicate, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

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
    std::vector<TopLevelWindow> screen;
    startAndWaitForItsWindow (program, server, errorLog, 700, screen);
    if (screen.size() != 1)
        return;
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
