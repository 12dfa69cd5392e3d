/*
 * Draws the small pieces of panel hardware in editor units: screws, the display window, the power
 * lamp, the toggle switch and engraved lines. Each piece is built from layers painted back to
 * front, so the later layers cover the middle of earlier ones. Shading uses acrossLight gradients
 * and offsets from lightDirection, so every piece answers to the same light. A piece takes a
 * centre or rectangle plus a size, and all its other dimensions are fractions or multiples of that
 * size.
 */
#include "PanelParts.h"

namespace sva::artwork::panel
{

// degrees turns the hex socket, and every size scales from radius. At radius 4.2 the countersink
// reaches 4.9 and the socket 1.89.
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float degrees)
{
    // Countersink: a dark ring pressed into the panel.
    auto sink = acrossLight (juce::Colours::black.withAlpha (0.55f), juce::Colours::white.withAlpha (0.22f),
                             centre, radius);
    // The countersink's gradient runs opposite to the head's, so the ring reads as pressed in
    // while the head stands out.
    g.setGradientFill (sink);
    g.fillEllipse (circle (centre, radius + 0.7f));

    auto head = acrossLight (juce::Colour (0xffe2e4e6), juce::Colour (0xff55585b), centre, radius);
    head.addColour (0.5, juce::Colour (0xffa5a8ab));
    g.setGradientFill (head);
    g.fillEllipse (circle (centre, radius));

    const auto socket = radius * 0.45f;
    const auto hex = regularPolygon (centre, socket, 6, degrees);
    // The socket is shaded the same way round as the countersink, dark towards the light, so it
    // reads as a hole in the head.
    auto hole = acrossLight (juce::Colour (0xff101112), juce::Colour (0xff4a4c4e), centre, socket);
    g.setGradientFill (hole);
    g.fillPath (hex);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (hex, juce::PathStrokeType (0.15f));

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawEllipse (circle (centre, radius), 0.2f);
}

void drawDisplayWindow (juce::Graphics& g, juce::Rectangle<float> glass)
{
    // The frame reaches 7 units beyond the glass and the mask 2.5, so the recess shows as a
    // 4.5-unit band around the mask.
    const auto frame = glass.expanded (7.0f);

    // The frame is a recess: dark at the top where the panel edge shades it, lighter at the bottom.
    juce::ColourGradient recess (juce::Colour (0xff050606), frame.getX(), frame.getY(), juce::Colour (0xff2a2d2f),
                                 frame.getX(), frame.getBottom(), false);
    recess.addColour (0.5, juce::Colour (0xff141617));
    g.setGradientFill (recess);
    g.fillRoundedRectangle (frame, 4.0f);

    // Lit lower edge and shaded upper edge where the panel is cut.
    g.setColour (juce::Colours::white.withAlpha (0.28f));
    // The lit line sits 0.3 below the frame's bottom edge and is inset 3 units at each end,
    // keeping it off the 4-unit rounded corners.
    g.drawLine (frame.getX() + 3.0f, frame.getBottom() + 0.3f, frame.getRight() - 3.0f, frame.getBottom() + 0.3f, 0.6f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawRoundedRectangle (frame, 4.0f, 0.7f);

    // Black satin mask around the glass.
    const auto mask = glass.expanded (2.5f);
    g.setColour (juce::Colour (0xff0b0c0d));
    g.fillRoundedRectangle (mask, 2.0f);

    // displayGlass is a shared colour, so anything else painted with it matches this fill exactly.
    g.setColour (displayGlass);
    g.fillRect (glass);

    // The glass stays flat black: the screen picture lies over its middle and must meet it without a seam.
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawRect (glass.expanded (0.3f), 0.6f);
}

void drawPowerLamp (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    const auto light = lightDirection();
    // The bezel is 1.45 times the lens radius. At radius 5.5 the chrome reaches 7.975 units and
    // the halo about 20.7.
    const auto bezel = radius * 1.45f;
    const juce::Colour red (0xffff3418);

    // The lit lamp tints the panel around it.
    juce::ColourGradient halo (red.withAlpha (0.35f), centre, red.withAlpha (0.0f),
                               centre.translated (bezel * 2.6f, 0.0f), true);
    // The halo is painted first, so the bezel and lens cover its middle and only the ring around
    // them stays tinted.
    g.setGradientFill (halo);
    g.fillEllipse (circle (centre, bezel * 2.6f));

    drawRoundShadow (g, centre, bezel, 0.9f, 1.4f, 0.6f);

    auto chrome = acrossLight (juce::Colour (0xfff4f5f6), juce::Colour (0xff3c3f42), centre, bezel);
    chrome.addColour (0.45, juce::Colour (0xff9a9ea2));
    chrome.addColour (0.55, juce::Colour (0xffd0d3d6));
    g.setGradientFill (chrome);
    g.fillEllipse (circle (centre, bezel));
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    // The dark ring sits just outside the lens radius and separates the chrome from the red lens.
    g.drawEllipse (circle (centre, radius + 0.25f), 0.5f);

    // The lens's bright centre is offset away from the light, while the specular spot further down
    // is offset towards it.
    const auto hot = centre - light * (radius * 0.15f);
    juce::ColourGradient jewel (juce::Colour (0xffffd0b8), hot, juce::Colour (0xff7a0800),
                                hot.translated (radius * 1.2f, 0.0f), true);
    jewel.addColour (0.25, juce::Colour (0xffff6a40));
    jewel.addColour (0.6, red);
    g.setGradientFill (jewel);
    g.fillEllipse (circle (centre, radius));

    // Facets of the jewel lens.
    for (int i = 0; i < 8; ++i)
    {
        // Eight spokes at 22.5 + 45i degrees, running from 0.35 to 0.95 of the lens radius.
        const auto a = pointOnDial (centre, radius * 0.35f, 22.5f + 45.0f * (float) i);
        const auto b = pointOnDial (centre, radius * 0.95f, 22.5f + 45.0f * (float) i);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawLine ({ a, b }, 0.18f);
    }

    const auto spot = centre + light * (radius * 0.45f);
    juce::ColourGradient specular (juce::Colours::white.withAlpha (0.85f), spot, juce::Colours::transparentWhite,
                                   spot.translated (radius * 0.4f, 0.0f), true);
    g.setGradientFill (specular);
    g.fillEllipse (circle (spot, radius * 0.4f));
}

void drawToggleSwitch (juce::Graphics& g, juce::Point<float> centre, float nutRadius)
{
    const auto light = lightDirection();

    drawRoundShadow (g, centre, nutRadius, 1.2f, 1.6f, 0.6f);

    // Hex mounting nut with a flat washer behind it.
    auto washer = acrossLight (juce::Colour (0xffd9dcdf), juce::Colour (0xff4b4e51), centre, nutRadius * 1.25f);
    g.setGradientFill (washer);
    g.fillEllipse (circle (centre, nutRadius * 1.25f));

    const auto nut = regularPolygon (centre, nutRadius, 6, 30.0f);
    auto nutShade = acrossLight (juce::Colour (0xfff0f2f4), juce::Colour (0xff5a5d60), centre, nutRadius);
    nutShade.addColour (0.5, juce::Colour (0xffaeb2b6));
    g.setGradientFill (nutShade);
    g.fillPath (nut);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.strokePath (nut, juce::PathStrokeType (0.25f));

    // Threaded bushing.
    const auto bushing = nutRadius * 0.58f;
    // The bushing is shaded the reverse way to the nut, so it reads as set back inside it. Its
    // black centre hole is 0.62 of the bushing radius; at nutRadius 9 that is 3.24 of 5.22.
    auto bush = acrossLight (juce::Colour (0xff5b5e61), juce::Colour (0xffe4e6e8), centre, bushing);
    g.setGradientFill (bush);
    g.fillEllipse (circle (centre, bushing));
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillEllipse (circle (centre, bushing * 0.62f));

    // The bat lever leans towards the viewer and up: narrow at its pivot, widening to the rounded tip.
    const auto tipCentre = centre.translated (0.0f, -nutRadius * 1.75f);
    // At nutRadius 9, the tip centre is 15.75 above the pivot and the tip radius is 4.5. The root
    // half-width is 5.22 × 0.42, about 2.19, which makes the lever narrow at the bushing.
    const auto tipRadius = nutRadius * 0.5f;
    const auto rootHalf = bushing * 0.42f;

    // The shadow has the lever's shape with a tip 0.9 times as wide. It is filled shifted away
    // from the light by 0.9 × nutRadius before the lever is drawn over it.
    juce::Path shadowLever;
    shadowLever.startNewSubPath (centre.translated (-rootHalf, 0.0f));
    shadowLever.lineTo (tipCentre.translated (-tipRadius * 0.9f, 0.0f));
    // JUCE measures arc angles clockwise from 12 o'clock. So -halfPi to halfPi sweeps over the
    // top, from the left side of the tip to the right.
    shadowLever.addCentredArc (tipCentre.x, tipCentre.y, tipRadius * 0.9f, tipRadius * 0.9f, 0.0f,
                               -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi);
    shadowLever.lineTo (centre.translated (rootHalf, 0.0f));
    shadowLever.closeSubPath();
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillPath (shadowLever, juce::AffineTransform::translation (-light * (nutRadius * 0.9f)));

    juce::Path lever;
    lever.startNewSubPath (centre.translated (-rootHalf, 0.0f));
    lever.lineTo (tipCentre.translated (-tipRadius, 0.0f));
    lever.addCentredArc (tipCentre.x, tipCentre.y, tipRadius, tipRadius, 0.0f, -juce::MathConstants<float>::halfPi,
                         juce::MathConstants<float>::halfPi);
    lever.lineTo (centre.translated (rootHalf, 0.0f));
    lever.closeSubPath();

    // Chrome: a bright streak towards the light and dark flanks.
    juce::ColourGradient metal (juce::Colour (0xff6e7276), tipCentre.x - tipRadius, 0.0f, juce::Colour (0xff2e3134),
                                tipCentre.x + tipRadius, 0.0f, false);
    // The gradient runs across the tip's width from left to right. The bright streak lies 22% of
    // the way in, and the flanks fall off to dark at both sides.
    metal.addColour (0.22, juce::Colour (0xfff7f8f9));
    metal.addColour (0.45, juce::Colour (0xffa9adb1));
    metal.addColour (0.75, juce::Colour (0xff5d6165));
    g.setGradientFill (metal);
    g.fillPath (lever);

    // The tip faces the viewer: a domed end catching the light.
    juce::ColourGradient dome (juce::Colours::white, tipCentre + light * (tipRadius * 0.4f), juce::Colour (0xff505458),
                               tipCentre.translated (tipRadius * 1.2f, 0.0f), true);
    dome.addColour (0.5, juce::Colour (0xffb7bbbf));
    g.setGradientFill (dome);
    g.fillEllipse (circle (tipCentre, tipRadius));
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawEllipse (circle (tipCentre, tipRadius), 0.2f);
}

void drawEngravedLine (juce::Graphics& g, juce::Line<float> line, float width)
{
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawLine (line, width);

    // The lower, right-hand wall of the groove catches the light.
    const auto offset = -lightDirection() * (width * 0.8f);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawLine ({ line.getStart() + offset, line.getEnd() + offset }, width * 0.5f);
}

} // namespace sva::artwork::panel
