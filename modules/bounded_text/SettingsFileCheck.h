#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

/** The editor's settings files (juce::PropertiesFile) checked before the framework reads them.

    The framework's reader trusts the file: malformed UTF-8 is read past its buffer, a damaged binary count
    overflows, DTD entities expand without bound, and a FIFO in the file's place blocks it for good. So it
    reads a file only when the file is absent or a regular file of what a PropertiesFile reads safely: the
    XML form (checked by XmlText, root PROPERTIES) or the binary forms "PROP" and "PROZ" with whole, valid
    entries. A file that is not is the user's all the same: it is left where it is, byte for byte, and the
    editor goes on without its settings. */
namespace MVW::SettingsFileCheck
{
    /** A settings file holds a handful of values; a larger one is not one of ours. */
    constexpr std::size_t maximumFileBytes = 64 * 1024;

    /** Whether the bytes of a settings file are safe and complete for the framework's reader. */
    bool isAcceptable (const void* data, std::size_t size);

    /** Whether the framework may open the user's and the common settings file that the options name: each is
        absent or acceptable. When not, refusedFile (if given) is set to the first file refused. Reads only;
        never changes a file. */
    bool canBeRead (const juce::PropertiesFile::Options& options, juce::File* refusedFile = nullptr);
} // namespace MVW::SettingsFileCheck
