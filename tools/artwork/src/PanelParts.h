#pragma once

#include "ArtworkCommon.h"

// Hardware details of the front panel, drawn in editor units (the caller's transform scales them).
namespace sva::artwork::panel
{

/** A countersunk screw head with a hex socket turned by `degrees`. */
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float degrees);

/** The recessed bezel and the dark glass of the display window; `glass` is the visible window. */
void drawDisplayWindow (juce::Graphics& g, juce::Rectangle<float> glass);

/** A lit red jewel lamp in a chrome bezel. */
void drawPowerLamp (juce::Graphics& g, juce::Point<float> centre, float radius);

/** A bat-handle toggle switch in its mounting nut, lever up (on). */
void drawToggleSwitch (juce::Graphics& g, juce::Point<float> centre, float nutRadius);

/** A line cut into the panel: a dark groove with a lit lower edge. */
void drawEngravedLine (juce::Graphics& g, juce::Line<float> line, float width);

} // namespace sva::artwork::panel
