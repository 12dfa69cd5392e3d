/*
 * Paints the 800×480 picture for the unit's screen. renderScreen lays down the glass colour, a
 * faint central bloom, a glowing title and tagline, and then the grid and decay plot, with each
 * layer drawn over the ones before it. drawDecay builds the plot from drawBar and envelope, and
 * all of them take their positions from the shared graph rectangle. drawGlow blurs a full-screen
 * layer, so the shapes it gets must already be in screen coordinates.
 */
#include "Artwork.h"

#include <cmath>

namespace sva::artwork
{

namespace
{

constexpr int screenWidth = 800;
constexpr int screenHeight = 480;

const juce::Colour phosphor { 0xff49e6d2 };
const juce::Colour phosphorDim { 0xff1f8f84 };
const juce::Colour amber { 0xffffb040 };

// The plot area, which spans x 80 to 720 and y 178 to 414. Bars rise from its bottom edge at 414.
const juce::Rectangle<float> graph { 80.0f, 178.0f, 640.0f, 236.0f };

void drawGrid (juce::Graphics& g)
{
    g.setColour (phosphor.withAlpha (0.09f));

    // The step is 640 / 8 = 80, which gives nine lines from x 80 to 720. The 0.5 margin keeps the
    // last line even if float sums overshoot slightly.
    for (float x = graph.getX(); x <= graph.getRight() + 0.5f; x += graph.getWidth() / 8.0f)
        g.drawLine (x, graph.getY(), x, graph.getBottom(), 1.0f);

    // The step is 236 / 4 = 59, which gives five lines.
    for (float y = graph.getY(); y <= graph.getBottom() + 0.5f; y += graph.getHeight() / 4.0f)
        g.drawLine (graph.getX(), y, graph.getRight(), y, 1.0f);

    g.setColour (phosphor.withAlpha (0.55f));
    g.drawLine (graph.getX(), graph.getBottom(), graph.getRight(), graph.getBottom(), 2.0f);
}

// A bar that rises from the graph's floor, with a soft halo like a lit display segment.
void drawBar (juce::Graphics& g, float x, float height, float width, juce::Colour colour)
{
    // The bar is centred on x and stands on the floor. For example, x 100, width 6 and height 168
    // span x 97 to 103 and y 246 to 414.
    const juce::Rectangle<float> bar { x - width * 0.5f, graph.getBottom() - height, width, height };
    g.setColour (colour.withAlpha (0.18f));
    // The halo is drawn first at 18% alpha, 3 units wider and 2 taller on each side. The gradient
    // bar then covers its middle.
    g.fillRoundedRectangle (bar.expanded (3.0f, 2.0f), 3.0f);

    juce::ColourGradient fill (colour, 0.0f, bar.getY(), colour.withMultipliedBrightness (0.55f), 0.0f,
                               bar.getBottom(), false);
    g.setGradientFill (fill);
    g.fillRect (bar);
}

// Light bleeding from lit segments into the glass around them.
void drawGlow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int radius)
{
    // The cleared layer is the size of the whole screen and is drawn back at 0,0.
    juce::Image layer (juce::Image::ARGB, screenWidth, screenHeight, true);
    {
        juce::Graphics lg (layer);
        lg.setColour (colour);
        lg.fillPath (shape);
        // The stroke widens thin glyph strokes so they still give off a glow.
        lg.strokePath (shape, juce::PathStrokeType ((float) radius * 0.5f));
    }

    // The kernel size is 2r+1, so radius 9 gives 19 taps.
    juce::ImageConvolutionKernel kernel (radius * 2 + 1);
    kernel.createGaussianBlur ((float) radius);
    juce::Image blurred (juce::Image::ARGB, screenWidth, screenHeight, true);
    kernel.applyToImage (blurred, layer, layer.getBounds());
    g.drawImageAt (blurred, 0, 0);
}

float envelope (float x)
{
    const auto start = graph.getX() + 130.0f;
    // The envelope is 190 at x 210 and falls by a factor of e every 150 units, so it is about 6.3
    // at x 720.
    return 190.0f * std::exp (-(x - start) / 150.0f);
}

void drawDecay (juce::Graphics& g)
{
    // Direct sound.
    drawBar (g, graph.getX() + 22.0f, graph.getHeight() - 14.0f, 8.0f, amber);

    // Early reflections: sparse, strong.
    const float early[][2] = { { 58.0f, 168.0f }, { 74.0f, 122.0f }, { 86.0f, 150.0f },
                               { 104.0f, 104.0f }, { 118.0f, 132.0f } };

    for (const auto& reflection : early)
        drawBar (g, graph.getX() + reflection[0], reflection[1], 6.0f, phosphor);

    // Diffuse tail under an exponential envelope.
    juce::Random random (0x0dec4a7);

    // Tail bars are placed every 7 units, with heights between 55% and 100% of the envelope. The
    // fixed seed makes every render identical.
    for (float x = graph.getX() + 132.0f; x < graph.getRight() - 6.0f; x += 7.0f)
    {
        const auto height = envelope (x) * (0.55f + 0.45f * random.nextFloat());

        if (height < 1.5f)
            break;

        // The fade runs from 0 at the graph's left edge to 1 at its right. For example, x 212
        // gives about 0.21.
        const auto fade = juce::jlimit (0.0f, 1.0f, (x - graph.getX()) / graph.getWidth());
        drawBar (g, x, height, 4.0f, phosphor.interpolatedWith (phosphorDim, fade));
    }

    juce::Path curve;
    curve.startNewSubPath (graph.getX() + 118.0f, graph.getBottom() - envelope (graph.getX() + 118.0f));

    // After the first point, the curve rides 4 units above the envelope.
    for (float x = graph.getX() + 120.0f; x <= graph.getRight(); x += 4.0f)
        curve.lineTo (x, graph.getBottom() - envelope (x) - 4.0f);

    // A wide faint stroke is drawn under a thin bright one, so the line appears to glow.
    g.setColour (phosphor.withAlpha (0.16f));
    g.strokePath (curve, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colour (0xffcffff6));
    g.strokePath (curve, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace

juce::Image renderScreen (const Fonts& fonts)
{
    juce::Image image (juce::Image::RGB, screenWidth, screenHeight, true);
    juce::Graphics g (image);

    g.fillAll (displayGlass);

    // Backlight bloom in the middle of the panel, faded out well before the edges.
    juce::ColourGradient bloom (phosphor.withAlpha (0.07f), screenWidth * 0.5f, screenHeight * 0.45f,
                                phosphor.withAlpha (0.0f), screenWidth * 0.5f + 380.0f, screenHeight * 0.45f, true);
    g.setGradientFill (bloom);
    g.fillAll();

    const auto name = placeCentred (makeTextPath (fonts.brandDemi, "SOLLVARA", 50.0f, 0.2f), screenWidth * 0.5f, 98.0f);
    // The blur is drawn before the sharp text fill, so the fill sits on top of it.
    drawGlow (g, name, phosphor.withAlpha (0.55f), 9);
    g.setColour (juce::Colour (0xffe4fffa));
    g.fillPath (name);

    const auto tagline = placeCentred (makeTextPath (fonts.labelRegular, "DIGITAL REVERB", 15.0f, 0.55f),
                                       screenWidth * 0.5f, 138.0f);
    g.setColour (phosphor.withAlpha (0.85f));
    g.fillPath (tagline);

    drawGrid (g);
    drawDecay (g);

    return image;
}

} // namespace sva::artwork
