#pragma once

#include <juce_core/juce_core.h>

namespace MVW::ParameterIds
{
    // The knob IDs are the unit's knob numbers as decimal text; the unit receives them verbatim.
    inline constexpr const char* bypass = "0";
    inline constexpr const char* input = "1";
    inline constexpr const char* preDelay = "2";
    inline constexpr const char* size = "3";
    inline constexpr const char* density = "4";
    inline constexpr const char* decay = "5";
    inline constexpr const char* mix = "6";
    inline constexpr const char* brightness = "7";

    /** Chooses the editor's background; never sent to the unit. */
    inline constexpr const char* styleGreen = "sva_style_green";

    /** Every parameter ID in host order. */
    inline constexpr const char* hostOrder[] = { preDelay, density, mix, input, size, decay, brightness, bypass, styleGreen };

    /** The IDs that reach the unit: knob numbers 0 to 7. */
    inline constexpr const char* unitKnobs[] = { bypass, input, preDelay, size, density, decay, mix, brightness };

    inline constexpr int versionHint = 1;
} // namespace MVW::ParameterIds
