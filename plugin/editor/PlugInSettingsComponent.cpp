/*
 * Builds the plug-in settings page: three sliders bound to state properties and a toggle, shown on
 * a filled page and stacked by the shared column layout in resized.
 */
#include "plugin/editor/PlugInSettingsComponent.h"
#include "plugin/editor/SettingsPageLayout.h"
#include "modules/vocabulary/Identifiers.h"

PlugInSettingsComponent::PlugInSettingsComponent (juce::AudioProcessorValueTreeState& state)
{
    knobResolutionSlider = std::make_unique<LabeledSlider> (knobResolutionProperty, state);
    fpsSlider = std::make_unique<LabeledSlider> (LIMIT_FPS, state);
    sizeSlider = std::make_unique<LabeledSlider> (PLUGIN_SIZE, state);

    ignoreEmptyPresetsToggle = std::make_unique<juce::ToggleButton> ("Ignore Empty Presets (ProTools Only)");

    // The knob resolution slider is refreshed when the tree holds the shared KNOB_RESOLUTION, although it
    // reads its own "KnobResolution".
    if (state.state.hasProperty (KNOB_RESOLUTION))
        knobResolutionSlider->refreshFromState();
    // Each slider is refreshed only when its property exists, so an absent one is not read as 0. A
    // refresh that moves the slider posts a change, which the slider writes back to the tree as a
    // double.
    if (state.state.hasProperty (LIMIT_FPS))
        fpsSlider->refreshFromState();
    if (state.state.hasProperty (PLUGIN_SIZE))
        sizeSlider->refreshFromState();

    addAndMakeVisible (*knobResolutionSlider);
    addAndMakeVisible (*fpsSlider);
    addAndMakeVisible (*sizeSlider);
    addAndMakeVisible (*ignoreEmptyPresetsToggle);
}

PlugInSettingsComponent::~PlugInSettingsComponent() = default;

void PlugInSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (SettingsPageLayout::pageColour);
}

void PlugInSettingsComponent::resized()
{
    // The list's order is the order handed to layOutColumn: the toggle first, knob resolution
    // last.
    SettingsPageLayout::layOutColumn (*this, { ignoreEmptyPresetsToggle.get(), sizeSlider.get(), fpsSlider.get(),
                                               knobResolutionSlider.get() });
}
