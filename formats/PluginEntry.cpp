#include "plugin/processor/PluginProcessor.h"
#include "plugin/editor/WrappedSVAEditor.h"

// Every format (and our CLAP wrapper) creates its instances here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    WrappedSVAEditor::registerAsProcessorsEditor();
    return new MVW::PluginProcessor();
}
