#pragma once

#include "plugin/editor/LabeledSlider.h"
#include "plugin/shared/SettingsProperties.h"

#include <memory>

/** The plug-in settings page: window size, frame-rate limit and knob resolution, each mirrored from the
    state tree when the tree holds it, and a toggle bound to nothing. */
class PlugInSettingsComponent : public juce::Component
{
public:
    explicit PlugInSettingsComponent (juce::AudioProcessorValueTreeState& state);
    ~PlugInSettingsComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::unique_ptr<juce::ToggleButton> ignoreEmptyPresetsToggle;
    std::unique_ptr<LabeledSlider> sizeSlider;
    std::unique_ptr<LabeledSlider> fpsSlider;
    std::unique_ptr<LabeledSlider> knobResolutionSlider;

    /** The property behind the knob resolution slider: a name of its own, not KNOB_RESOLUTION. */
    static inline const juce::Identifier knobResolutionProperty { MVW::SettingsProperties::knobResolution };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugInSettingsComponent)
};
