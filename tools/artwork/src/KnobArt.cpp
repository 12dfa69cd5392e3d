#include "Artwork.h"

#include <cmath>

namespace sva::artwork
{

namespace
{

constexpr int fluteCount = 48;

juce::Colour grey (int level)
{
    return juce::Colour::fromRGB ((juce::uint8) level, (juce::uint8) level, (juce::uint8) level);
}

// The fluted skirt: its shading stays with the light while the flutes turn with the knob.
void drawSkirt (juce::Graphics& g, juce::Point<float> centre, float angle)
{
    const auto light = lightDirection();
    const auto skirt = circle (centre, knobSkirtRadius);

    auto body = acrossLight (grey (58), grey (6), centre, knobSkirtRadius);
    body.addColour (0.45, grey (22));
    g.setGradientFill (body);
    g.fillEllipse (skirt);

    for (int i = 0; i < fluteCount; ++i)
    {
        const auto fluteAngle = angle + 360.0f * (float) i / (float) fluteCount;
        const auto radians = juce::degreesToRadians (fluteAngle);
        const juce::Point<float> normal { std::sin (radians), -std::cos (radians) };
        const auto facing = juce::jmax (0.0f, normal.x * light.x + normal.y * light.y);

        const auto inner = pointOnDial (centre, knobCapRadius + 2.0f, fluteAngle);
        const auto outer = pointOnDial (centre, knobSkirtRadius - 0.8f, fluteAngle);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawLine ({ inner, outer }, 2.4f);

        const auto ridgeInner = pointOnDial (centre, knobCapRadius + 2.0f, fluteAngle + 180.0f / fluteCount);
        const auto ridgeOuter = pointOnDial (centre, knobSkirtRadius - 1.2f, fluteAngle + 180.0f / fluteCount);
        g.setColour (juce::Colours::white.withAlpha (0.05f + 0.22f * std::pow (facing, 1.5f)));
        g.drawLine ({ ridgeInner, ridgeOuter }, 1.3f);
    }

    // Rim: a thin bright edge towards the light and a dark one away from it.
    auto rim = acrossLight (juce::Colours::white.withAlpha (0.35f), juce::Colours::black.withAlpha (0.6f),
                            centre, knobSkirtRadius);
    rim.addColour (0.5, juce::Colours::white.withAlpha (0.04f));
    g.setGradientFill (rim);
    g.drawEllipse (skirt.reduced (0.8f), 1.6f);
}

void drawCap (juce::Graphics& g, juce::Point<float> centre)
{
    const auto light = lightDirection();
    const auto cap = circle (centre, knobCapRadius);

    // The cap stands above the skirt and throws a short shadow onto it.
    drawRoundShadow (g, centre, knobCapRadius, 3.5f, 7.0f, 0.75f);

    // A slightly domed top: brightest towards the light, falling off to near black.
    const auto hot = centre + light * (knobCapRadius * 0.55f);
    juce::ColourGradient top (grey (66), hot, grey (9), hot.translated (knobCapRadius * 1.55f, 0.0f), true);
    top.addColour (0.35, grey (36));
    top.addColour (0.7, grey (18));
    g.setGradientFill (top);
    g.fillEllipse (cap);

    // Fine machining rings catch a little light.
    for (float r = 8.0f; r < knobCapRadius - 4.0f; r += 3.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.018f));
        g.drawEllipse (circle (centre, r), 0.7f);
    }

    // Chamfer around the top edge.
    auto chamfer = acrossLight (grey (120).withAlpha (0.9f), juce::Colours::black.withAlpha (0.8f),
                                centre, knobCapRadius);
    chamfer.addColour (0.5, grey (40).withAlpha (0.5f));
    g.setGradientFill (chamfer);
    g.drawEllipse (cap.reduced (1.2f), 2.4f);
}

// The index line is printed onto the cap and runs out over the skirt to its edge.
void drawIndex (juce::Graphics& g, juce::Point<float> centre, float angle)
{
    const auto inner = pointOnDial (centre, 16.0f, angle);
    const auto capEdge = pointOnDial (centre, knobCapRadius - 1.0f, angle);
    const auto outer = pointOnDial (centre, knobSkirtRadius - 3.0f, angle);

    juce::Path line;
    line.startNewSubPath (inner);
    line.lineTo (outer);

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (line, juce::PathStrokeType (9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colour (0xfff6f4ee));
    g.strokePath (line, juce::PathStrokeType (6.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Where it runs down the skirt's slope it is a touch darker.
    juce::Path slope;
    slope.startNewSubPath (capEdge);
    slope.lineTo (outer);
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.strokePath (slope, juce::PathStrokeType (6.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// A soft sheen on the dome, fixed to the light.
void drawSheen (juce::Graphics& g, juce::Point<float> centre)
{
    const auto light = lightDirection();
    const auto spot = centre + light * (knobCapRadius * 0.5f);
    juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.10f), spot, juce::Colours::transparentWhite,
                                spot.translated (knobCapRadius * 0.7f, 0.0f), true);
    g.setGradientFill (sheen);
    g.fillEllipse (circle (centre, knobCapRadius));
}

} // namespace

juce::Image renderKnobFilmstrip()
{
    const int size = knobFrameSize;
    juce::Image strip (juce::Image::ARGB, size, size * knobFrames, true);
    juce::Graphics g (strip);
    const juce::Point<float> centre { size * 0.5f, size * 0.5f };

    for (int frame = 0; frame < knobFrames; ++frame)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, frame * size, size, size);
        g.setOrigin (0, frame * size);

        const auto angle = knobFrameAngle (frame);
        drawRoundShadow (g, centre, knobSkirtRadius, 6.0f, 20.0f, 0.55f);
        drawSkirt (g, centre, angle);
        drawCap (g, centre);
        drawIndex (g, centre, angle);
        drawSheen (g, centre);
    }

    return strip;
}

} // namespace sva::artwork
