#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sva::artwork
{

// The editor's design space and where the background sits in it. The panel pictures are drawn in these
// units and scaled to the picture size, so every control of the editor lands on its printed markings.
constexpr float editorWidth = 1140.0f;
constexpr float panelTop = 38.0f;
constexpr float panelHeight = 208.0f;

// Knob bounds of the editor's knob table, in table order.
struct KnobSpot
{
    const char* label;
    float x, y, width, height;

    juce::Point<float> centre() const noexcept { return { x + width * 0.5f, y + height * 0.5f }; }
};

constexpr KnobSpot knobSpots[] = {
    { "Pre-Delay", 225.0f, 48.0f, 100.0f, 100.0f },
    { "Density", 380.0f, 48.0f, 100.0f, 100.0f },
    { "Mix", 535.0f, 48.0f, 100.0f, 100.0f },
    { "Input", 145.0f, 138.0f, 100.0f, 100.0f },
    { "Size", 302.0f, 138.0f, 100.0f, 100.0f },
    { "Decay", 459.0f, 138.0f, 100.0f, 100.0f },
};

const juce::Rectangle<float> bypassBounds { 90.0f, 68.0f, 60.0f, 60.0f };
const juce::Rectangle<float> displayBounds { 673.0f, 77.0f, 250.0f, 130.0f };

// The display's glass black, shared by the panel's window and the screen picture so they meet without a seam.
const juce::Colour displayGlass { 0xff040707 };

// The knob sweep: 270 degrees clockwise, from half past seven through twelve o'clock to half past four.
constexpr float sweepStartDegrees = -135.0f;
constexpr float sweepDegrees = 270.0f;
constexpr int knobFrames = 180;
constexpr int knobFrameSize = 250;

// Knob geometry in filmstrip pixels; the editor shows a frame at 100 by 100, i.e. 2.5 frame pixels per
// editor pixel. The panel's tick ring is placed just outside the skirt.
constexpr float knobFramePixelsPerEditorPixel = knobFrameSize / 100.0f;
constexpr float knobSkirtRadius = 80.0f;
constexpr float knobCapRadius = 63.0f;

// Every picture is lit from the upper left; this is the direction towards the light in screen axes.
juce::Point<float> lightDirection() noexcept;

/** Square bounds of a circle. */
juce::Rectangle<float> circle (juce::Point<float> centre, float radius) noexcept;

/** Linear shading across a round part: `lit` on the side that faces the light, `shaded` opposite. */
juce::ColourGradient acrossLight (juce::Colour lit, juce::Colour shaded, juce::Point<float> centre, float radius);

/** Soft shadow that a round part standing out of a surface throws onto it, away from the light. */
void drawRoundShadow (juce::Graphics& g, juce::Point<float> centre, float radius, float distance, float softness,
                      float strength);

/** Closed regular polygon around `centre` with its first corner `degrees` clockwise from straight up. */
juce::Path regularPolygon (juce::Point<float> centre, float radius, int corners, float degrees);

/** Point at `radius` from `centre`, at an angle in degrees measured clockwise from straight up. */
juce::Point<float> pointOnDial (juce::Point<float> centre, float radius, float degrees) noexcept;

/** Angle of frame `index` of the filmstrip, in degrees clockwise from straight up. */
float knobFrameAngle (int index) noexcept;

// The typefaces are read from font files so the output does not depend on which fonts the system lists.
struct Fonts
{
    juce::Typeface::Ptr labelBold;
    juce::Typeface::Ptr labelRegular;
    juce::Typeface::Ptr brandDemi;
    juce::Typeface::Ptr brandBook;

    /** Loads the four font files from `directory`; returns an error text, empty on success. */
    juce::String load (const juce::File& directory);
};

/** Text as a path with its baseline at y 0 and its ink starting at x 0; `capHeight` is the height of
    a capital H, `tracking` extra space between letters as a fraction of the font height. */
juce::Path makeTextPath (const juce::Typeface::Ptr& typeface, const juce::String& text, float capHeight,
                         float tracking = 0.0f);

/** Moves a text path so its ink is centred on `centreX` with the baseline at `baselineY`. */
juce::Path placeCentred (juce::Path text, float centreX, float baselineY);

/** The maker's mark: a dot with three widening arcs opening to the right, like sound spreading in a room.
    `size` is the height of the outer arc. */
juce::Path makerMark (juce::Point<float> dotCentre, float size);

} // namespace sva::artwork
