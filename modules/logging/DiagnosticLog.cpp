#include "modules/logging/DiagnosticLog.h"
#include "platform/Folders.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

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

    std::ofstream file (std::filesystem::u8path (path), std::ios::out | std::ios::app);
    if (file.is_open())
        file << line;
}
