/*
 * Builds the device settings page: one labelled brightness slider tied to the processor's state,
 * drawn on the shared page colour and laid out as a single column by the settings page layout.
 */
#include "plugin/editor/DeviceSettingsComponent.h"
#include "plugin/editor/SettingsPageLayout.h"
#include "modules/vocabulary/Identifiers.h"

DeviceSettingsComponent::DeviceSettingsComponent (juce::AudioProcessorValueTreeState& state)
{
    brightnessSlider = std::make_unique<LabeledSlider> (BRIGHTNESS_SCREEN_LED, state);
    brightnessSlider->slider.setValue (10.0, juce::sendNotificationAsync);
    brightnessSlider->setText ("Brightness Screen & LED");
    addAndMakeVisible (*brightnessSlider);
}

DeviceSettingsComponent::~DeviceSettingsComponent() = default;

void DeviceSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (SettingsPageLayout::pageColour);
}

void DeviceSettingsComponent::resized()
{
    // The column holds only the components listed here, so a new setting appears on the page once
    // it is added to this list.
    SettingsPageLayout::layOutColumn (*this, { brightnessSlider.get() });
}
