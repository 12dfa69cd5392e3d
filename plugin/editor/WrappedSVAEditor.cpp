#include "plugin/editor/WrappedSVAEditor.h"
#include "plugin/processor/PluginProcessor.h"

WrappedSVAEditor::WrappedSVAEditor (MVW::PluginProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setSize (designWidth, designHeight);
}

WrappedSVAEditor::~WrappedSVAEditor() = default;

void WrappedSVAEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c2a22));
}
