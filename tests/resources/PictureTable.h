#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace sva::test
{

// How a picture is stored, as the editor and the about window expect it.
enum class Encoding
{
    palettePngWithAlpha, // PNG colour type 3 with a tRNS chunk
    palettePngOpaque,    // PNG colour type 3 without tRNS
    rgbPng,              // PNG colour type 2
    rgbaPng,             // PNG colour type 6
    baselineJpeg         // JPEG, SOF0, 8-bit, 3 components
};

struct Picture
{
    const char* fileName;
    const char* data;
    int size;
    int width;
    int height;
    Encoding encoding;
};

/** Every embedded picture with its expected size and encoding. */
const std::vector<Picture>& pictures();

/** The picture embedded from `fileName`; fails the calling test if there is none. */
const Picture& picture (const char* fileName);

juce::Image decode (const Picture& p);

// Geometry of the editor that the panel pictures are drawn for.
struct KnobSpot
{
    const char* label;
    float x, y, width, height;
};

extern const KnobSpot knobSpots[6];
constexpr float editorWidth = 1140.0f;
constexpr float panelTop = 38.0f;
constexpr float panelHeight = 208.0f;

/** Pixel of a panel picture under an editor-space point. */
juce::Point<int> panelPixel (const juce::Image& panel, juce::Point<float> editorPoint);

/** Point at `radius` from `centre`, `degrees` clockwise from straight up. */
juce::Point<float> onDial (juce::Point<float> centre, float radius, float degrees);

/** Perceived brightness 0..255 of a pixel, with transparent pixels counting as dark. */
float brightness (juce::Colour c);

} // namespace sva::test
