#include "Artwork.h"

namespace sva::artwork
{

namespace
{

constexpr int buttonSize = 236;
constexpr float bezelRadius = 108.0f;
constexpr float wellRadius = 94.0f;
constexpr float capRadius = 76.0f;

void drawBezel (juce::Graphics& g, juce::Point<float> centre)
{
    drawRoundShadow (g, centre, bezelRadius, 4.0f, 10.0f, 0.55f);

    // Dark satin metal ring, lit from the upper left.
    auto ring = acrossLight (juce::Colour (0xff5a5d60), juce::Colour (0xff0b0c0d), centre, bezelRadius);
    ring.addColour (0.5, juce::Colour (0xff25272a));
    g.setGradientFill (ring);
    g.fillEllipse (circle (centre, bezelRadius));

    auto rim = acrossLight (juce::Colours::white.withAlpha (0.45f), juce::Colours::black.withAlpha (0.5f),
                            centre, bezelRadius);
    g.setGradientFill (rim);
    g.drawEllipse (circle (centre, bezelRadius - 1.0f), 2.0f);

    // The well the cap sits in is sunk into the ring, so its shading runs the other way.
    auto well = acrossLight (juce::Colour (0xff030303), juce::Colour (0xff2c2e30), centre, wellRadius);
    g.setGradientFill (well);
    g.fillEllipse (circle (centre, wellRadius));

    auto lip = acrossLight (juce::Colours::black.withAlpha (0.8f), juce::Colours::white.withAlpha (0.25f),
                            centre, wellRadius);
    g.setGradientFill (lip);
    g.drawEllipse (circle (centre, wellRadius + 0.5f), 2.0f);
}

void drawCap (juce::Graphics& g, juce::Point<float> centre, bool down)
{
    const auto light = lightDirection();
    const auto radius = down ? capRadius - 1.5f : capRadius;

    if (! down)
    {
        // The lit cap spills orange light into the dark well around it.
        juce::ColourGradient glow (juce::Colour (0xffff8a1e).withAlpha (0.7f), centre, juce::Colours::transparentBlack,
                                   centre.translated (wellRadius, 0.0f), true);
        glow.addColour (radius / wellRadius, juce::Colour (0xffff8a1e).withAlpha (0.55f));
        g.setGradientFill (glow);
        g.fillEllipse (circle (centre, wellRadius));
    }

    // Contact shadow under the cap's edge.
    g.setColour (juce::Colours::black.withAlpha (down ? 0.7f : 0.45f));
    g.fillEllipse (circle (centre - light * 2.0f, radius + 2.0f));

    const auto hot = centre + light * (radius * 0.3f);
    juce::ColourGradient body (down ? juce::Colour (0xffb85512) : juce::Colour (0xffffd48a), hot,
                               down ? juce::Colour (0xff4a1c04) : juce::Colour (0xffd2570a),
                               hot.translated (radius * 1.35f, 0.0f), true);
    body.addColour (0.45, down ? juce::Colour (0xff8a3708) : juce::Colour (0xffff9a2e));
    g.setGradientFill (body);
    g.fillEllipse (circle (centre, radius));

    if (down)
    {
        // Pressed in: the upper edge of the well shades the cap.
        juce::ColourGradient inner (juce::Colours::black.withAlpha (0.55f), centre + light * radius,
                                    juce::Colours::transparentBlack, centre + light * (radius * 0.2f), false);
        g.setGradientFill (inner);
        g.fillEllipse (circle (centre, radius));
    }

    // Gentle edge: light on the far side from the light source where the translucent cap glows through.
    auto edge = acrossLight (juce::Colours::white.withAlpha (down ? 0.08f : 0.35f),
                             juce::Colours::black.withAlpha (down ? 0.5f : 0.3f), centre, radius);
    g.setGradientFill (edge);
    g.drawEllipse (circle (centre, radius - 1.0f), 2.0f);

    // Specular highlight: a soft oval towards the light.
    const auto spot = centre + light * (radius * 0.48f);
    const auto spotArea = juce::Rectangle<float> (radius * 1.1f, radius * 0.62f).withCentre (spot);
    juce::ColourGradient specular (juce::Colours::white.withAlpha (down ? 0.14f : 0.6f), spot,
                                   juce::Colours::transparentWhite, spot.translated (radius * 0.55f, 0.0f), true);
    g.setGradientFill (specular);
    g.fillEllipse (spotArea);
}

} // namespace

juce::Image renderBypassButton (bool down)
{
    juce::Image image (juce::Image::ARGB, buttonSize, buttonSize, true);
    juce::Graphics g (image);
    const juce::Point<float> centre { buttonSize * 0.5f, buttonSize * 0.5f };

    drawBezel (g, centre);
    drawCap (g, centre, down);
    return image;
}

} // namespace sva::artwork
