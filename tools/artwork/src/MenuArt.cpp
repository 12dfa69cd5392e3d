/*
 * Draws the 52-pixel square menu key in its up or pressed state. The key has a rounded face with a
 * vertical gradient, an inner highlight or shade line and a dark outer outline. Over the face lie
 * three horizontal bars, each with a shadow one pixel below it.
 */
#include "Artwork.h"

namespace sva::artwork
{

juce::Image renderMenuButton (bool down)
{
    constexpr int size = 52;
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);

    // Inset by one pixel because the outer outline at expanded(0.5) with width 1 spans 0 to 52,
    // exactly filling the image.
    const auto square = juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size).reduced (1.0f);

    // Pressed, the key sinks in: the shading turns over and the bars move down a pixel.
    juce::ColourGradient face (down ? juce::Colour (0xff0f1112) : juce::Colour (0xff3b4043), 0.0f, square.getY(),
                               down ? juce::Colour (0xff262a2d) : juce::Colour (0xff16191b), 0.0f,
                               square.getBottom(), false);
    g.setGradientFill (face);
    g.fillRoundedRectangle (square, 7.0f);

    g.setColour (down ? juce::Colours::black.withAlpha (0.6f) : juce::Colours::white.withAlpha (0.16f));
    g.drawRoundedRectangle (square.reduced (0.5f), 6.5f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawRoundedRectangle (square.expanded (0.5f), 7.5f, 1.0f);

    const auto barColour = down ? juce::Colour (0xffff9a3c) : juce::Colour (0xffe8eaeb);
    const auto shift = down ? 1.0f : 0.0f;

    for (int i = -1; i <= 1; ++i)
    {
        // With i from -1 to 1, the 26 by 4 bars are centred 17, 26 and 35 pixels down, or one
        // pixel lower each when pressed.
        const auto bar = juce::Rectangle<float> (26.0f, 4.0f)
                             .withCentre ({ size * 0.5f, size * 0.5f + 9.0f * (float) i + shift });
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRoundedRectangle (bar.translated (0.0f, 1.0f), 2.0f);
        g.setColour (barColour);
        g.fillRoundedRectangle (bar, 2.0f);
    }

    return image;
}

} // namespace sva::artwork
