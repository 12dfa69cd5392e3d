#pragma once

namespace juce { class AudioProcessorEditor; }

namespace MVW
{

class PluginProcessor;

/** How a processor makes its editor window. The editor lives in a library of its own that builds on the
    processor's; the plug-in's entry point registers the editor's maker before it creates a processor, so
    the processor needs nothing of the editor to be built. Until a maker is registered, a processor has no
    editor. Any thread; a registered maker stays for the life of the process. */
namespace EditorMaker
{
    using Function = juce::AudioProcessorEditor* (*) (PluginProcessor&);

    void registerMaker (Function maker);

    /** The registered maker, or nullptr. */
    Function registered();
} // namespace EditorMaker

} // namespace MVW
