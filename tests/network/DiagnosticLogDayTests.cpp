// The diagnostic log over days and processes: each line goes into the file of its own day, a day's file is
// capped whoever writes it, and tidying up never takes a file that a process is still writing.
#include "modules/logging/DiagnosticLog.h"
#include "tests/network/LogTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using sva::test::linesOf;
using sva::test::logFolder;

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace
{
    std::atomic<juce::int64> clockMillis { 0 };
    juce::Time testClock() { return juce::Time (clockMillis.load()); }

    juce::Time localTime (int year, int month, int day, int hours, int minutes, int seconds)
    {
        return juce::Time (year, month - 1, day, hours, minutes, seconds, 0, true);
    }

    /** Fills the file up to a few bytes below the cap, as a long day of failed searches would. */
    void fillNearlyToTheCap (const juce::File& file)
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        const auto limit = static_cast<juce::int64> (MVW::DiagnosticLog::maximumFileBytes);
        const auto filler = juce::String::repeatedString ("x", 1000);
        while (out.getPosition() + 1100 < limit)
            out << "2:::" << filler << ":::A.cpp:::2:::\n";
        out << juce::String::repeatedString ("y", static_cast<int> (limit - out.getPosition() - 21)) << "\n";
    }

    /** The log reads the test's clock while a case runs. */
    class DiagnosticLogDays : public ::testing::Test
    {
    protected:
        void SetUp() override { MVW::DiagnosticLog::setClock (testClock); }
        void TearDown() override { MVW::DiagnosticLog::setClock (nullptr); }

        static void setNow (juce::Time time) { clockMillis = time.toMilliseconds(); }
    };
} // namespace

TEST_F (DiagnosticLogDays, ALineAfterMidnightGoesIntoTheNextDaysFile)
{
    setNow (localTime (2026, 12, 31, 23, 59, 59));
    writeLog (1, "before midnight", "/src/A.cpp", 1, "Midnight");
    setNow (localTime (2027, 1, 1, 0, 0, 1));
    writeLog (2, "after midnight", "/src/A.cpp", 2, "Midnight");

    const auto folder = logFolder ("Midnight");
    EXPECT_EQ (linesOf (folder.getChildFile ("31-12-2026.txt")), juce::StringArray ({ "1:::before midnight:::A.cpp:::1:::" }));
    EXPECT_EQ (linesOf (folder.getChildFile ("01-01-2027.txt")), juce::StringArray ({ "2:::after midnight:::A.cpp:::2:::" }));
}

TEST_F (DiagnosticLogDays, AFullDayStopsOnlyThatDaysLines)
{
    const auto folder = logFolder ("FullDay");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto today = juce::Time::getCurrentTime();
    setNow (today);
    fillNearlyToTheCap (folder.getChildFile (MVW::DiagnosticLog::fileNameFor (today)));

    for (int i = 0; i < 20; ++i)
        writeLog (3, "search " + juce::String (i), "A.cpp", 3, "FullDay");

    const auto full = linesOf (folder.getChildFile (MVW::DiagnosticLog::fileNameFor (today)));
    EXPECT_TRUE (full[full.size() - 1].startsWith ("0:::The log of this day is full")) << full[full.size() - 1];
    EXPECT_FALSE (full.contains ("3:::search 19:::A.cpp:::3:::"));

    // The same process, a day later: its lines are written again, into that day's file.
    const auto tomorrow = today + juce::RelativeTime::days (1);
    setNow (tomorrow);
    writeLog (4, "next day", "A.cpp", 4, "FullDay");
    EXPECT_EQ (linesOf (folder.getChildFile (MVW::DiagnosticLog::fileNameFor (tomorrow))),
               juce::StringArray ({ "4:::next day:::A.cpp:::4:::" }));
}

TEST_F (DiagnosticLogDays, AProcessRunningForWeeksTidiesUpAsTheDaysGoBy)
{
    const auto folder = logFolder ("Weeks");
    const auto start = juce::Time::getCurrentTime();
    setNow (start);
    writeLog (1, "first day", "A.cpp", 1, "Weeks");

    // An old file nobody has written to for weeks, made after this process's first line in the folder.
    const auto stale = folder.getChildFile ("01-01-2020.txt");
    ASSERT_TRUE (stale.replaceWithText ("1:::x:::A.cpp:::1:::\n"));
    ASSERT_TRUE (stale.setLastModificationTime (localTime (2020, 1, 1, 12, 0, 0)));

    setNow (start + juce::RelativeTime::days (3));
    writeLog (2, "three days on", "A.cpp", 2, "Weeks");
    EXPECT_FALSE (stale.existsAsFile()) << "the first line of a new day tidies the folder again";

    // Nothing has been written into the first day's file for 20 days now: it goes, today's file holds the line.
    const auto later = start + juce::RelativeTime::days (20);
    setNow (later);
    writeLog (3, "twenty days on", "A.cpp", 3, "Weeks");
    EXPECT_FALSE (folder.getChildFile (MVW::DiagnosticLog::fileNameFor (start)).existsAsFile());
    EXPECT_EQ (linesOf (folder.getChildFile (MVW::DiagnosticLog::fileNameFor (later))),
               juce::StringArray ({ "3:::twenty days on:::A.cpp:::3:::" }));
}

#if ! JUCE_WINDOWS
namespace
{
    /** A second process that writes lines into the sub-folder, with its clock set back by some days, until it
        has written `lines` of them (or, with 0, until it is ended). */
    pid_t startWriter (const char* subFolder, int daysBack, int lines, int lineBytes)
    {
        const auto clockThen = (juce::Time::getCurrentTime() - juce::RelativeTime::days (daysBack)).toMilliseconds();
        const auto pid = fork();
        if (pid != 0)
            return pid;

        clockMillis = clockThen;
        MVW::DiagnosticLog::setClock (testClock);
        const auto text = juce::String::repeatedString ("c", lineBytes);
        for (int i = 0; lines == 0 || i < lines; ++i)
        {
            writeLog (7, "child " + text, "/src/Child.cpp", i, subFolder);
            if (lines == 0)
                usleep (20000);
        }
        _exit (0);
    }

    bool waitForExit (pid_t pid)
    {
        int status = 0;
        return waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
} // namespace

TEST (DiagnosticLogProcesses, TheCapHoldsForTheDaysFileWhoeverWritesIt)
{
    constexpr int linesEach = 700, lineBytes = 1000; // together well past the cap
    const auto child = startWriter ("TwoWriters", 0, linesEach, lineBytes);
    ASSERT_GT (child, 0);

    const auto text = juce::String::repeatedString ("p", lineBytes);
    for (int i = 0; i < linesEach; ++i)
        writeLog (6, "parent " + text, "/src/Parent.cpp", i, "TwoWriters");
    ASSERT_TRUE (waitForExit (child));

    const auto file = logFolder ("TwoWriters").getChildFile (MVW::DiagnosticLog::fileName());
    const auto size = static_cast<std::uintmax_t> (file.getSize());
    EXPECT_GE (size, MVW::DiagnosticLog::maximumFileBytes);
    // Each writer may add the line it had measured the file for before the other's crossed the cap, and a
    // closing line after it: a few lines past the cap, never more.
    EXPECT_LT (size, MVW::DiagnosticLog::maximumFileBytes + 6 * (lineBytes + 100));

    int closing = 0;
    for (const auto& line : linesOf (file))
    {
        if (line.startsWith ("0:::The log of this day is full"))
            ++closing;
        else
            EXPECT_TRUE (line.matchesWildcard ("6:::parent p*:::Parent.cpp:::*:::", false)
                         || line.matchesWildcard ("7:::child c*:::Child.cpp:::*:::", false))
                << line.substring (0, 40);
    }
    EXPECT_GE (closing, 1);
    EXPECT_LE (closing, 4);
    EXPECT_TRUE (linesOf (file).strings.getLast().startsWith ("0:::The log of this day is full")) << "the file ends closed";
}

TEST (DiagnosticLogProcesses, TidyingUpSparesTheFileAnotherProcessWrites)
{
    const auto folder = logFolder ("Spared");

    // A process that has kept the name of a day 20 days ago (as earlier builds did) and still writes.
    const auto child = startWriter ("Spared", 20, 0, 10);
    ASSERT_GT (child, 0);
    const auto childFile = folder.getChildFile (MVW::DiagnosticLog::fileNameFor (juce::Time::getCurrentTime() - juce::RelativeTime::days (20)));
    for (int i = 0; i < 500 && ! childFile.existsAsFile(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (childFile.existsAsFile());

    const auto stale = folder.getChildFile ("01-01-2020.txt");
    ASSERT_TRUE (stale.replaceWithText ("1:::x:::A.cpp:::1:::\n"));
    ASSERT_TRUE (stale.setLastModificationTime (localTime (2020, 1, 1, 12, 0, 0)));

    // This process's first line in the folder tidies it.
    writeLog (1, "started", "A.cpp", 1, "Spared");
    EXPECT_FALSE (stale.existsAsFile());
    EXPECT_TRUE (childFile.existsAsFile());

    const auto before = childFile.getSize();
    for (int i = 0; i < 500 && childFile.getSize() == before; ++i)
        juce::Thread::sleep (10);
    EXPECT_GT (childFile.getSize(), before) << "the other process goes on writing its file";

    kill (child, SIGTERM);
    int status = 0;
    waitpid (child, &status, 0);
}
#endif
