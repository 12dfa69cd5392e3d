#pragma once

#include "ArtworkCommon.h"

namespace sva::artwork
{

/** 180 frames of 250 by 250 stacked top to bottom: the pointer knob from the start to the end of its sweep. */
juce::Image renderKnobFilmstrip();

/** 236 by 236 bypass button: lit when `down` is false, darker and pressed when true. */
juce::Image renderBypassButton (bool down);

enum class PanelStyle
{
    green,
    blue
};

/** The front panel at 5705 by 1042, opaque. */
juce::Image renderPanel (PanelStyle style, const Fonts& fonts);

/** The picture shown in the panel's display window, 800 by 480, opaque. */
juce::Image renderScreen (const Fonts& fonts);

/** The maker's logo for the about window, 1200 by 300, opaque RGB. */
juce::Image renderLogo (const Fonts& fonts);

/** The menu button, 52 by 52 with transparent corners, normal or pressed. */
juce::Image renderMenuButton (bool down);

} // namespace sva::artwork
