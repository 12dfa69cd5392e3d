#pragma once

#include "plugin/editor/LabeledSlider.h"

#include <memory>

/** The device settings page: the brightness of the unit's screen and LEDs. Building it sets the slider to
    10, which reaches BRIGHTNESS_SCREEN_LED once the message thread has delivered the slider's change. */
class DeviceSettingsComponent : public juce::Component
{
public:
    explicit DeviceSettingsComponent (juce::AudioProcessorValueTreeState& state);
    ~DeviceSettingsComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::unique_ptr<LabeledSlider> brightnessSlider;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSettingsComponent)
};
