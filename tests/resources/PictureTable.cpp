/*
 * Lists every embedded picture with its expected name, bytes, pixel size and encoding, plus
 * geometry helpers for the panel tests. pictures() builds the table on first use. picture() finds
 * an entry by name, and decode() turns one into an image. panelPixel() and onDial() work from the
 * editor constants in the header.
 */
#include "PictureTable.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>

namespace sva::test
{

const std::vector<Picture>& pictures()
{
    // A function-local static, built once and shared by every later call, so the references handed
    // out stay valid.
    static const std::vector<Picture> table {
        { "knob_filmstrip.png", BinaryData::knob_filmstrip_png, BinaryData::knob_filmstrip_pngSize, 250, 45000,
          Encoding::palettePngWithAlpha },
        { "button.png", BinaryData::button_png, BinaryData::button_pngSize, 236, 236, Encoding::palettePngWithAlpha },
        { "button_down.png", BinaryData::button_down_png, BinaryData::button_down_pngSize, 236, 236,
          Encoding::palettePngWithAlpha },
        { "background_green.jpg", BinaryData::background_green_jpg, BinaryData::background_green_jpgSize, 5705, 1042,
          Encoding::baselineJpeg },
        { "background_blue.jpg", BinaryData::background_blue_jpg, BinaryData::background_blue_jpgSize, 5705, 1042,
          Encoding::baselineJpeg },
        { "screen.png", BinaryData::screen_png, BinaryData::screen_pngSize, 800, 480, Encoding::palettePngOpaque },
        { "logo.png", BinaryData::logo_png, BinaryData::logo_pngSize, 1200, 300, Encoding::rgbPng },
        { "menu_button.png", BinaryData::menu_button_png, BinaryData::menu_button_pngSize, 52, 52, Encoding::rgbaPng },
        { "menu_button_down.png", BinaryData::menu_button_down_png, BinaryData::menu_button_down_pngSize, 52, 52,
          Encoding::rgbaPng },
    };

    return table;
}

const Picture& picture (const char* fileName)
{
    for (const auto& p : pictures())
        if (juce::String (p.fileName) == fileName)
            return p;

    // The failure is non-fatal. Returning the first entry gives callers a reference in every case.
    ADD_FAILURE() << "no picture " << fileName;
    return pictures().front();
}

juce::Image decode (const Picture& p)
{
    // Decoding goes through the library's image cache rather than a fresh decoder.
    return juce::ImageCache::getFromMemory (p.data, p.size);
}

// The editor's knob table: the panels must carry each knob's scale where the editor puts the knob.
const KnobSpot knobSpots[6] = {
    { "Pre-Delay", 225.0f, 48.0f, 100.0f, 100.0f }, { "Density", 380.0f, 48.0f, 100.0f, 100.0f },
    { "Mix", 535.0f, 48.0f, 100.0f, 100.0f },       { "Input", 145.0f, 138.0f, 100.0f, 100.0f },
    { "Size", 302.0f, 138.0f, 100.0f, 100.0f },     { "Decay", 459.0f, 138.0f, 100.0f, 100.0f },
};

juce::Point<int> panelPixel (const juce::Image& panel, juce::Point<float> editorPoint)
{
    // Scales editor x by width / 1140, and y from panelTop by height / 208. For a 5705 by 1042
    // panel, editor point (570, 142) gives 2852.5 and 521, floored to (2852, 521).
    const auto x = editorPoint.x * (float) panel.getWidth() / editorWidth;
    const auto y = (editorPoint.y - panelTop) * (float) panel.getHeight() / panelHeight;
    return { (int) std::floor (x), (int) std::floor (y) };
}

juce::Point<float> onDial (juce::Point<float> centre, float radius, float degrees)
{
    const auto radians = juce::degreesToRadians (degrees);
    // Screen y grows downward, hence the minus cosine. At radius 10, 90 degrees gives centre +
    // (10, 0).
    return { centre.x + radius * std::sin (radians), centre.y - radius * std::cos (radians) };
}

float brightness (juce::Colour c)
{
    // The weights sum to 1, so opaque white gives 255. Multiplying by alpha makes a fully
    // transparent pixel 0 whatever its colour.
    const auto luma = 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
    return luma * c.getFloatAlpha();
}

} // namespace sva::test
