#pragma once

#include "tests/support/TestEnvironment.h"

#include <juce_core/juce_core.h>

namespace sva::test
{

/** The log's folder for a sub-folder, in the user folders the harness prepared for this test process. */
inline juce::File logFolder (const juce::String& subFolder)
{
    return juce::File (juce::String (expectedLocalAppDataFolder())).getChildFile ("Morvanewerk").getChildFile (subFolder);
}

/** The file's non-empty lines. */
inline juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings (false);
    return lines;
}

} // namespace sva::test
