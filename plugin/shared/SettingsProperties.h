#pragma once

#include "modules/vocabulary/Identifiers.h"

#include <juce_data_structures/juce_data_structures.h>

/** The state tree's properties that the editor's settings pages mirror, and the range their sliders hold. */
namespace MVW::SettingsProperties
{
    /** The settings pages' own name for the knob resolution, besides the shared KNOB_RESOLUTION. */
    inline const juce::Identifier knobResolution { "KnobResolution" };

    constexpr double lowest = 0.0, highest = 10.0;

    inline const juce::Array<juce::Identifier>& all()
    {
        static const juce::Array<juce::Identifier> list { BRIGHTNESS_SCREEN_LED, LIMIT_FPS, PLUGIN_SIZE,
                                                          KNOB_RESOLUTION, knobResolution };
        return list;
    }
} // namespace MVW::SettingsProperties
