#include "modules/logging/DiagnosticLog.h"
#include "platform/Folders.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

namespace MVW::DiagnosticLog
{

juce::String fileName()
{
    // A function-local static is made exactly once, even when two threads log their first line at once.
    static const juce::String name = juce::Time::getCurrentTime().formatted ("%d-%m-%Y") + ".txt";
    return name;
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

    const char* lastBackslash = std::strrchr (sourceFilePath, '\\');
    return juce::String::fromUTF8 (lastBackslash != nullptr ? lastBackslash + 1 : sourceFilePath);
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
        if (const auto date = dateOfFileName (file.getFileName()); date.has_value() && *date < oldest && file.deleteFile())
            ++removed;

    return removed;
}

} // namespace MVW::DiagnosticLog

void writeLog (int code, juce::String message, const char* sourceFilePath, int lineNumber, std::string subFolder)
{
    using namespace MVW::DiagnosticLog;

    const auto folder = folderFor (subFolder);
    if (folder == juce::File())
        return; // no local data folder: nowhere to write, and the callers expect nothing back

    const auto path = sva::platform::appendPath (folder.getFullPathName().toStdString(), fileName().toStdString());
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

    // Each folder is tidied once per process, by its first line.
    static std::set<std::string> prunedFolders;
    if (prunedFolders.insert (folder.getFullPathName().toStdString()).second)
        pruneOldFiles (folder, juce::Time::getCurrentTime());

    // A day with nothing but failed searches would otherwise grow the file without end. Several processes
    // may each add a line past the limit at the same moment; that is a few lines, never an unbounded file.
    std::error_code error;
    const auto size = std::filesystem::file_size (std::filesystem::u8path (path), error);
    const std::uintmax_t sizeNow = error ? 0 : size;
    if (sizeNow >= maximumFileBytes)
        return;

    std::ofstream file (std::filesystem::u8path (path), std::ios::out | std::ios::app);
    if (! file.is_open())
        return;

    file << line;

    if (sizeNow + line.size() >= maximumFileBytes)
        file << formatLine (fullFileCode, "The log of this day is full; its further lines are dropped", __FILE__, __LINE__);
}
