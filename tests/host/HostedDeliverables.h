#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace sva::test
{

/** A built deliverable as JUCE's hosting classes load it. The program defines SVA_VST3_BINARY and
    SVA_VST2_LIBRARY (CMake generator expressions of the built targets). */
struct HostedDeliverable
{
    const char* label;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> makeFormat;
    juce::String path;
};

inline void PrintTo (const HostedDeliverable& deliverable, std::ostream* out) { *out << deliverable.label; }

inline juce::String builtVst3BundlePath()
{
   #if JUCE_WINDOWS
    return juce::File (SVA_VST3_BINARY).getFullPathName();
   #else
    // The binary sits at SollvaraV2.vst3/Contents/x86_64-linux/SollvaraV2.so; hosts are given the bundle.
    return juce::File (SVA_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
   #endif
}

inline std::vector<HostedDeliverable> builtHostedDeliverables()
{
    return {
        { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, builtVst3BundlePath() },
        { "VST2", [] { return std::make_unique<juce::VSTPluginFormat>(); }, juce::String (SVA_VST2_LIBRARY) },
    };
}

/** The one plug-in the deliverable holds; false, with the reason, when there is not exactly one. */
inline bool describeHostedDeliverable (const HostedDeliverable& deliverable, juce::AudioPluginFormat& format,
                                       juce::PluginDescription& description, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, deliverable.path);
    if (found.size() != 1)
    {
        error = "expected one plug-in in " + deliverable.path + ", found " + juce::String (found.size());
        return false;
    }
    description = *found[0];
    return true;
}

} // namespace sva::test
