#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

/** The editor's settings files (juce::PropertiesFile) checked before the framework reads them.

    The framework's reader trusts the file: malformed UTF-8 is read past its buffer, a damaged binary count
    overflows, some XML shapes never finish. A file that is not exactly what a PropertiesFile writes (the
    XML form, checked by XmlText, or the binary forms "PROP" and "PROZ" with whole, valid entries) counts as
    damaged: it is removed, so the editor starts from the defaults and the next save writes a sound file. */
namespace MVW::SettingsFileCheck
{
    /** A settings file holds a handful of values; a larger one is not one of ours. */
    constexpr std::size_t maximumFileBytes = 64 * 1024;

    /** Whether the bytes of a settings file are safe and complete for the framework's reader. */
    bool isAcceptable (const void* data, std::size_t size);

    /** Removes the user's and the common settings file that the options name when either is damaged. */
    void removeDamagedFiles (const juce::PropertiesFile::Options& options);
} // namespace MVW::SettingsFileCheck
