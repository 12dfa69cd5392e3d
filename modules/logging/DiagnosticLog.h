#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

/** Appends one line to today's diagnostic log of this user: in the local application-data folder, below
    "Morvanewerk" and the given sub-folder (the callers pass the device name). The line is
        code:::message:::source:::line:::
    followed by the platform's newline, where source is the caller's path after its last backslash. The file
    is named after the local date of the process's first line ("%d-%m-%Y.txt") and keeps that name for the
    life of the process. Safe on any thread; a line that cannot be written is dropped silently.

    The log stays bounded: a day's file takes lines until it holds maximumFileBytes, then one last line
    saying so, and drops the rest of that day's lines; the first line a process writes into a folder
    removes that folder's day files older than keptDays days. */
void writeLog (int code, juce::String message, const char* sourceFilePath, int lineNumber, std::string subFolder);

namespace MVW::DiagnosticLog
{
    /** A day's file stops taking lines once it has reached this size. */
    constexpr std::uintmax_t maximumFileBytes = 1024 * 1024;

    /** Day files older than this many days are removed. */
    constexpr int keptDays = 14;

    /** The code of the line that closes a full day's file. */
    constexpr int fullFileCode = 0;

    /** Removes the folder's day files ("dd-mm-yyyy.txt") dated more than keptDays days before `today`;
        other files stay. Returns how many were removed. */
    int pruneOldFiles (const juce::File& folder, juce::Time today);

    /** The date a day file's name gives, or nothing for another name. */
    std::optional<juce::Time> dateOfFileName (const juce::String& name);

    /** The log's file name for this process, fixed by its first use. */
    juce::String fileName();

    /** The folder that writeLog uses for a sub-folder; a default File when there is no local data folder. */
    juce::File folderFor (const std::string& subFolder);

    /** The part of a source path after its last backslash; the whole path when it has none. */
    juce::String sourceName (const char* sourceFilePath);

    /** The line as writeLog writes it, newline included. */
    std::string formatLine (int code, const juce::String& message, const char* sourceFilePath, int lineNumber);
} // namespace MVW::DiagnosticLog
