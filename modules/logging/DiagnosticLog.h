#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Appends one line to today's diagnostic log of this user: in the local application-data folder, below
    "Morvanewerk" and the given sub-folder (the callers pass the device name). The line is
        code:::message:::source:::line:::
    followed by the platform's newline, where source is the caller's path after its last backslash. The file
    is named after the local date of the process's first line ("%d-%m-%Y.txt") and keeps that name for the
    life of the process. Safe on any thread; a line that cannot be written is dropped silently. */
void writeLog (int code, juce::String message, const char* sourceFilePath, int lineNumber, std::string subFolder);

namespace MVW::DiagnosticLog
{
    /** The log's file name for this process, fixed by its first use. */
    juce::String fileName();

    /** The folder that writeLog uses for a sub-folder; a default File when there is no local data folder. */
    juce::File folderFor (const std::string& subFolder);

    /** The part of a source path after its last backslash; the whole path when it has none. */
    juce::String sourceName (const char* sourceFilePath);

    /** The line as writeLog writes it, newline included. */
    std::string formatLine (int code, const juce::String& message, const char* sourceFilePath, int lineNumber);
} // namespace MVW::DiagnosticLog
