#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace MVW { class PluginProcessor; }

/** The editor the processor hands to the host. */
class WrappedSVAEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 1140;
    static constexpr int designHeight = 246;

    explicit WrappedSVAEditor (MVW::PluginProcessor& processor);
    ~WrappedSVAEditor() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedSVAEditor)
};
