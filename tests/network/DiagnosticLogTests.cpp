/*
 * Checks the diagnostic log's pure helpers and what writeLog leaves on disk. formatLine builds
 * "code:::message:::file:::line:::" from the last path component, and fileName and fileNameFor
 * give the dd-mm-yyyy.txt name of a day. writeLog appends into that day's file inside a per-name
 * sub-folder. The tests read files back through linesOf and logFolder to check line order, that
 * concurrent threads each leave whole lines, that a day's file stops near maximumFileBytes with
 * one closing line, and that pruneOldFiles removes only dated files past the age limit.
 */
#include "modules/logging/DiagnosticLog.h"
#include "tests/network/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>
#include <thread>
#include <vector>

// The test main (Linux) or the Windows runner gives every test process fresh user folders.
using sva::test::linesOf;
using sva::test::logFolder;

TEST (DiagnosticLog, LineFormat)
{
    struct Case { int code; const char* message; const char* path; int line; const char* expected; };
    // The path is cut after its last slash or backslash, whichever comes later. The message is not
    // escaped, so ":::" and newlines pass through. A path ending in a separator leaves an empty
    // file name, which gives "0:::::::::0:::" in the last case.
    const Case cases[] = {
        { 202, "No webpage specified", "C:\\src\\modules\\TcpIp.cpp", 57, "202:::No webpage specified:::TcpIp.cpp:::57:::\n" },
        { 7, "plain", "/work/main/modules/TcpIp.cpp", 1, "7:::plain:::TcpIp.cpp:::1:::\n" },
        { 3, "slash after backslash", "C:\\a\\dir/file.cpp", 9, "3:::slash after backslash:::file.cpp:::9:::\n" },
        { 4, "backslash after slash", "C:/a/dir\\file.cpp", 9, "4:::backslash after slash:::file.cpp:::9:::\n" },
        { 8, "no separator", "Broadcast.cpp", 8, "8:::no separator:::Broadcast.cpp:::8:::\n" },
        { -12, "negative", "x.cpp", -4, "-12:::negative:::x.cpp:::-4:::\n" },
        { 1, "has ::: and\nbreak", "D:\\y.cpp", 2, "1:::has ::: and\nbreak:::y.cpp:::2:::\n" },
        { 0, "", "ends\\", 0, "0:::::::::0:::\n" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MVW::DiagnosticLog::formatLine (c.code, c.message, c.path, c.line), c.expected) << c.message;

    // Text built from UTF-8 must come out as the same UTF-8 bytes, not re-encoded.
    EXPECT_EQ (MVW::DiagnosticLog::formatLine (5, juce::String::fromUTF8 ("gr\xc3\xbc\xc3\x9f"), "a", 1),
               "5:::gr\xc3\xbc\xc3\x9f:::a:::1:::\n");
}

TEST (DiagnosticLog, FileIsNamedAfterTheDayOfTheLine)
{
    // fileName reads the clock itself, so the name is bracketed by two readings, and across
    // midnight either day's name is accepted.
    const auto before = juce::Time::getCurrentTime().formatted ("%d-%m-%Y") + ".txt";
    const auto name = MVW::DiagnosticLog::fileName();
    const auto after = juce::Time::getCurrentTime().formatted ("%d-%m-%Y") + ".txt";

    EXPECT_TRUE (name == before || name == after) << name; // both differ only across midnight
    EXPECT_EQ (name.length(), 14) << name; // dd-mm-yyyy.txt
    EXPECT_TRUE (name.substring (0, 10).containsOnly ("0123456789-")) << name;
    // juce::Time months are zero-based, so month 0 is January, and 23:59:59.999 still belongs to
    // the 2nd, which gives "02-01-2027.txt".
    EXPECT_EQ (MVW::DiagnosticLog::fileNameFor (juce::Time (2027, 0, 2, 23, 59, 59, 999, true)), "02-01-2027.txt");
}

TEST (DiagnosticLog, LinesAreAppendedInOrderIntoOneFilePerSubFolder)
{
    writeLog (202, "first", "C:\\src\\A.cpp", 10, "SVA");
    writeLog (-1, "second", "C:\\src\\B.cpp", -20, "SVA");
    writeLog (5, "elsewhere", "C:\\src\\C.cpp", 30, "Other");

    const auto file = logFolder ("SVA").getChildFile (MVW::DiagnosticLog::fileName());
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    // logFolder from the test support and folderFor in the log must name the same folder, or the
    // tests that read through logFolder would check the wrong files.
    EXPECT_EQ (file, MVW::DiagnosticLog::folderFor ("SVA").getChildFile (MVW::DiagnosticLog::fileName()));

    const auto lines = linesOf (file);
    // Only the last two lines are compared, so lines already in the file before this test do not
    // matter.
    ASSERT_GE (lines.size(), 2);
    EXPECT_EQ (lines[lines.size() - 2], "202:::first:::A.cpp:::10:::");
    EXPECT_EQ (lines[lines.size() - 1], "-1:::second:::B.cpp:::-20:::");

    // The same file name in the other sub-folder, holding only its own line.
    const auto other = logFolder ("Other").getChildFile (MVW::DiagnosticLog::fileName());
    // "Other" must hold exactly its one line, showing that each sub-folder gets its own file.
    EXPECT_EQ (linesOf (other), juce::StringArray ({ "5:::elsewhere:::C.cpp:::30:::" }));

#if JUCE_WINDOWS
    // The file is appended in text mode: the platform's newline is CR LF.
    EXPECT_TRUE (other.loadFileAsString().endsWith (":::30:::\r\n"));
#else
    // The platform's newline: a bare LF here.
    EXPECT_FALSE (other.loadFileAsString().containsChar ('\r'));
#endif
}

TEST (DiagnosticLog, ConcurrentWritersNeverTearALine)
{
    // 8 threads times 50 lines gives 400 lines, each unique by its (thread, index) pair.
    constexpr int threads = 8, linesPerThread = 50;
    std::vector<std::thread> writers;

    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([t] {
            for (int i = 0; i < linesPerThread; ++i)
                writeLog (t, "writer " + juce::String (t) + " line " + juce::String (i), "C:\\w.cpp", i, "Concurrent");
        });

    for (auto& w : writers)
        w.join();

    const auto lines = linesOf (logFolder ("Concurrent").getChildFile (MVW::DiagnosticLog::fileName()));
    ASSERT_EQ (lines.size(), threads * linesPerThread);

    std::set<std::pair<int, int>> seen;
    for (const auto& line : lines)
    {
        // The thread number comes from the code field and the index from the field after
        // "w.cpp:::". Rebuilding the whole expected line from these two fails on any torn or
        // interleaved line.
        const int t = line.upToFirstOccurrenceOf (":::", false, false).getIntValue();
        const int i = line.fromLastOccurrenceOf ("w.cpp:::", false, false).upToFirstOccurrenceOf (":::", false, false).getIntValue();
        EXPECT_EQ (line, juce::String (t) + ":::writer " + juce::String (t) + " line " + juce::String (i) + ":::w.cpp:::"
                             + juce::String (i) + ":::");
        seen.insert ({ t, i });
    }
    // 400 distinct pairs in 400 lines means no line was lost or written twice.
    EXPECT_EQ (seen.size(), static_cast<size_t> (threads * linesPerThread));
}

TEST (DiagnosticLog, ADayFileStopsGrowingAtItsLimitWithOneClosingLine)
{
    const juce::String subFolder ("Bounded");
    // This first write creates the folder and the file that the filler below then grows.
    writeLog (1, "first", "A.cpp", 1, subFolder.toStdString());
    const auto file = logFolder (subFolder).getChildFile (MVW::DiagnosticLog::fileName());
    ASSERT_TRUE (file.existsAsFile());

    // Fill the day's file to just below its limit, as a long day of failed searches would.
    const juce::String filler (juce::String::repeatedString ("x", 1000));
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        const auto limit = (juce::int64) MVW::DiagnosticLog::maximumFileBytes;
        // The loop stops while at least 1100 bytes remain, so no filler line of about 1020 bytes
        // can itself cross the limit.
        while (out.getPosition() + 1100 < limit)
            out << "2:::" << filler << ":::A.cpp:::2:::\n";
        // 20 bytes left: the next line of about 40 crosses the limit.
        out << juce::String::repeatedString ("y", (int) (limit - out.getPosition() - 21)) << "\n";
    }

    // Only the first of these 50 lines should land; the rest must be dropped once the day is full.
    for (int i = 0; i < 50; ++i)
        writeLog (3, "search found no unit " + juce::String (i), "A.cpp", 3, subFolder.toStdString());

    const auto size = (std::uintmax_t) file.getSize();
    EXPECT_GE (size, MVW::DiagnosticLog::maximumFileBytes);
    // The 2000-byte margin leaves room for the crossing line and the closing line, and no more.
    EXPECT_LT (size, MVW::DiagnosticLog::maximumFileBytes + 2000) << "lines went on past the limit";

    const auto lines = linesOf (file);
    // indexOf finds the first search line, and a distance of two to the end means only the closing
    // line follows it.
    EXPECT_EQ (lines.size() - lines.indexOf ("3:::search found no unit 0:::A.cpp:::3:::"), 2)
        << "the line that reaches the limit, then the closing line, then nothing";
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("0:::The log of this day is full")) << lines[lines.size() - 1];
}

TEST (DiagnosticLog, OldDayFilesArePrunedAndOtherFilesStay)
{
    const auto folder = logFolder ("Pruned");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // Month 11 is December, since months are zero-based. With each file's modification time taken
    // from its name, 29 Nov (14 days back) stays and 28 Nov (15 days back) goes.
    const auto today = juce::Time (2026, 11, 13, 12, 0, 0, 0, true); // 13 Dec 2026
    struct Case { const char* name; bool kept; };
    const Case cases[] = {
        { "13-12-2026.txt", true },   // today
        { "29-11-2026.txt", true },   // 14 days ago
        { "28-11-2026.txt", false },  // 15 days ago
        { "01-01-2020.txt", false },
        { "notes.txt", true },        // not a day file
        { "31-02-2019.txt.bak", true },
        { "99-99-2019.txt", true },   // no date
    };

    // Each file was last written on the day its name gives (or long ago, for the others).
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithText ("1:::x:::A.cpp:::1:::\n")) << c.name;
        // Names that are not a valid day, such as "99-99-2019.txt", give no date and get a 2019
        // time. They must stay because they are not day files, even though they look old.
        const auto date = MVW::DiagnosticLog::dateOfFileName (c.name);
        ASSERT_TRUE (file.setLastModificationTime (date.has_value() ? *date + juce::RelativeTime::hours (12)
                                                                    : juce::Time (2019, 0, 1, 0, 0, 0, 0, true)));
    }

    // The returned count is the number of files removed: here the two dated files past the limit.
    EXPECT_EQ (MVW::DiagnosticLog::pruneOldFiles (folder, today), 2);

    for (const auto& c : cases)
        EXPECT_EQ (folder.getChildFile (c.name).existsAsFile(), c.kept) << c.name;
}
