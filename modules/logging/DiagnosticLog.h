#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

/** Appends one line to the day's diagnostic log of this user: in the local application-data folder, below
    "Morvanewerk" and the given sub-folder (the callers pass the device name). The line is
        code:::message:::source:::line:::
    followed by the platform's newline, where source is the caller's path after its last slash or backslash.
    Each line goes into the file of the local date it is written on ("%d-%m-%Y.txt"), so a process that runs
    past midnight goes on in the next day's file. Safe on any thread; a line that cannot be written is
    dropped silently.

    The log stays bounded: a day's file takes lines, from whichever process, until it holds maximumFileBytes,
    then one last line saying so, and drops the rest of that day's lines; the first line a process writes
    into a folder on a day removes that folder's day files older than keptDays days that nobody has
    written to for as long. */
void writeLog (int code, juce::String message, const char* sourceFilePath, int lineNumber, std::string subFolder);

namespace MVW::DiagnosticLog
{
    /** A day's file stops taking lines once it has reached this size. */
    constexpr std::uintmax_t maximumFileBytes = 1024 * 1024;

    /** Day files older than this many days are removed. */
    constexpr int keptDays = 14;

    /** The code of the line that closes a full day's file. */
    constexpr int fullFileCode = 0;

    /** Removes the folder's day files ("dd-mm-yyyy.txt") dated more than keptDays days before `today` and
        last written before then too: a file that a process still writes (one of an earlier build that keeps
        the name of the day it started, say) stays, whatever its name. Other files stay. Returns how many
        were removed. */
    int pruneOldFiles (const juce::File& folder, juce::Time today);

    /** The date a day file's name gives, or nothing for another name. */
    std::optional<juce::Time> dateOfFileName (const juce::String& name);

    /** Where the log reads the time of day from: the system's clock unless another is set (nullptr sets the
        system's again). */
    using Clock = juce::Time (*)();
    void setClock (Clock clock);
    juce::Time now();

    /** The name of the day file for that local time. */
    juce::String fileNameFor (juce::Time time);

    /** The name of the day file that a line written now goes into. */
    juce::String fileName();

    /** The folder that writeLog uses for a sub-folder; a default File when there is no local data folder. */
    juce::File folderFor (const std::string& subFolder);

    /** The part of a source path after its last slash or backslash; the whole path when it has neither. */
    juce::String sourceName (const char* sourceFilePath);

    /** The line as writeLog writes it, newline included. */
    std::string formatLine (int code, const juce::String& message, const char* sourceFilePath, int lineNumber);
} // namespace MVW::DiagnosticLog
