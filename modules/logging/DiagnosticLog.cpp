#include "modules/logging/DiagnosticLog.h"
#include "platform/Folders.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <map>

namespace MVW::DiagnosticLog
{

namespace
{
    std::atomic<Clock> clockInUse { nullptr };
} // namespace

void setClock (Clock clock)
{
    clockInUse = clock;
}

juce::Time now()
{
    const auto clock = clockInUse.load();
    return clock != nullptr ? clock() : juce::Time::getCurrentTime();
}

juce::String fileNameFor (juce::Time time)
{
    return time.formatted ("%d-%m-%Y") + ".txt";
}

juce::String fileName()
{
    return fileNameFor (now());
}

juce::File folderFor (const std::string& subFolder)
{
    const auto base = sva::platform::localAppDataFolder();
    if (base.empty())
        return {};

    // On Windows the path is joined with PathAppendA, which also refuses paths beyond MAX_PATH.
    const auto path = sva::platform::appendPath (sva::platform::appendPath (base, "Morvanewerk"), subFolder);
    if (path.empty())
        return {};

    return juce::File (juce::String::fromUTF8 (path.c_str()));
}

juce::String sourceName (const char* sourceFilePath)
{
    if (sourceFilePath == nullptr)
        return {};

    // Build machines write either separator (MinGW and Linux paths have no backslash at all); only the
    // file's own name says anything to whoever reads the log.
    const char* nameStart = sourceFilePath;
    for (const char* p = sourceFilePath; *p != 0; ++p)
        if (*p == '/' || *p == '\\')
            nameStart = p + 1;
    return juce::String::fromUTF8 (nameStart);
}

std::string formatLine (int code, const juce::String& message, const char* sourceFilePath, int lineNumber)
{
    // Written as "\n" into a text-mode stream, which gives the platform's newline (CR LF on Windows).
    return (juce::String (code) + ":::" + message + ":::" + sourceName (sourceFilePath) + ":::"
            + juce::String (lineNumber) + ":::").toStdString()
           + "\n";
}

std::optional<juce::Time> dateOfFileName (const juce::String& name)
{
    // dd-mm-yyyy.txt, nothing else: the folder may hold the user's own files.
    if (name.length() != 14 || ! name.endsWith (".txt") || name[2] != '-' || name[5] != '-')
        return std::nullopt;

    const auto day = name.substring (0, 2), month = name.substring (3, 5), year = name.substring (6, 10);
    if (! day.containsOnly ("0123456789") || ! month.containsOnly ("0123456789") || ! year.containsOnly ("0123456789"))
        return std::nullopt;

    const int d = day.getIntValue(), m = month.getIntValue(), y = year.getIntValue();
    if (d < 1 || d > 31 || m < 1 || m > 12 || y < 1970)
        return std::nullopt;

    return juce::Time (y, m - 1, d, 0, 0, 0, 0, true);
}

int pruneOldFiles (const juce::File& folder, juce::Time today)
{
    int removed = 0;
    // Whole days: the file of the day keptDays days ago stays, whatever the time of day now.
    const auto dayThen = today - juce::RelativeTime::days (keptDays);
    const juce::Time oldest (dayThen.getYear(), dayThen.getMonth(), dayThen.getDayOfMonth(), 0, 0, 0, 0, true);

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.txt", juce::File::FollowSymlinks::no))
        if (const auto date = dateOfFileName (file.getFileName());
            date.has_value() && *date < oldest && file.getLastModificationTime() < oldest && file.deleteFile())
            ++removed;

    return removed;
}

} // namespace MVW::DiagnosticLog

namespace
{
    const char* const closingMessage = "The log of this day is full; its further lines are dropped";

    std::string closingLine()
    {
        return MVW::DiagnosticLog::formatLine (MVW::DiagnosticLog::fullFileCode, closingMessage, __FILE__, __LINE__);
    }

    /** Whether the file's last bytes hold the closing line. */
    bool endsWithClosingLine (const std::string& path)
    {
        std::ifstream file (std::filesystem::u8path (path), std::ios::in | std::ios::binary);
        if (! file.is_open())
            return true; // nothing to close

        const auto tailLength = static_cast<std::streamoff> (closingLine().size() + 2);
        file.seekg (0, std::ios::end);
        const auto end = static_cast<std::streamoff> (file.tellg());
        file.seekg (std::max<std::streamoff> (0, end - tailLength));

        std::string tail (static_cast<std::size_t> (std::min (end, tailLength)), '\0');
        file.read (tail.data(), static_cast<std::streamsize> (tail.size()));
        return tail.find (closingMessage) != std::string::npos;
    }

    void appendClosingLine (const std::string& path)
    {
        std::ofstream file (std::filesystem::u8path (path), std::ios::out | std::ios::app);
        if (file.is_open())
            file << closingLine();
    }
} // namespace

void writeLog (int code, juce::String message, const char* sourceFilePath, int lineNumber, std::string subFolder)
{
    using namespace MVW::DiagnosticLog;

    const auto folder = folderFor (subFolder);
    if (folder == juce::File())
        return; // no local data folder: nowhere to write, and the callers expect nothing back

    // The day is read once per line: a line written after midnight goes into the next day's file.
    const auto time = now();
    const auto name = fileNameFor (time);
    const auto path = sva::platform::appendPath (folder.getFullPathName().toStdString(), name.toStdString());
    if (path.empty())
        return;

    const auto line = formatLine (code, message, sourceFilePath, lineNumber);

    // One open, one append and one close per line; other instances and processes may have the file open at
    // the same time. The Windows C runtime's text-mode append seeks to the end and then writes, so two
    // threads appending at once can land on the same offset and one line overwrites the other: the writers
    // of this process take turns.
    static std::mutex appendMutex;
    const std::lock_guard<std::mutex> turn (appendMutex);

    // Made inside the turn: two threads creating the folders at once can each see the other's half-made
    // path, and the one that loses gives up on the sub-folder, so its line would go nowhere.
    if (! folder.isDirectory())
        folder.createDirectory();

    // Each folder is tidied by the first line a process writes into it on each day.
    static std::map<std::string, juce::String> dayPrunedOn;
    if (auto& day = dayPrunedOn[folder.getFullPathName().toStdString()]; day != name)
    {
        day = name;
        pruneOldFiles (folder, time);
    }

    // A day with nothing but failed searches would otherwise grow the file without end. Several processes
    // may each add a line past the limit at the same moment; that is a few lines, never an unbounded file.
    std::error_code error;
    const auto size = std::filesystem::file_size (std::filesystem::u8path (path), error);
    const std::uintmax_t sizeNow = error ? 0 : size;
    if (sizeNow >= maximumFileBytes)
    {
        // Another process may have crossed the limit with a line of its own, measured against a size from
        // before this one's lines: whoever finds the file full without its closing line adds it.
        if (! endsWithClosingLine (path))
            appendClosingLine (path);
        return;
    }

    std::ofstream file (std::filesystem::u8path (path), std::ios::out | std::ios::app);
    if (! file.is_open())
        return;

    file << line;

    if (sizeNow + line.size() >= maximumFileBytes)
        file << closingLine();
}
