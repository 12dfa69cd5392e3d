/*
 * Shared geometry and text helpers for the artwork renderers. One light direction drives both the
 * gradient in acrossLight and the offset in drawRoundShadow. Angles follow one dial convention,
 * clockwise from straight up, through pointOnDial, which regularPolygon and knobFrameAngle build
 * on. Text becomes paths sized by cap height, using typefaces that Fonts::load reads from font
 * files; makeTextPath needs those typefaces loaded first.
 */
#include "ArtworkCommon.h"

#include <cmath>

namespace sva::artwork
{

juce::Point<float> lightDirection() noexcept
{
    // Left and up in screen axes, where y grows downwards; normalised by its length of about
    // 0.986, it becomes about (-0.507, -0.862).
    const juce::Point<float> towardsLight { -0.5f, -0.85f };
    return towardsLight / towardsLight.getDistanceFromOrigin();
}

juce::Rectangle<float> circle (juce::Point<float> centre, float radius) noexcept
{
    return juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
}

juce::ColourGradient acrossLight (juce::Colour lit, juce::Colour shaded, juce::Point<float> centre, float radius)
{
    const auto light = lightDirection();
    // A linear, not radial, gradient: the lit colour at the edge point facing the light, the
    // shaded colour at the opposite edge point.
    return { lit, centre + light * radius, shaded, centre - light * radius, false };
}

void drawRoundShadow (juce::Graphics& g, juce::Point<float> centre, float radius, float distance, float softness,
                      float strength)
{
    // The shadow is moved away from the light by distance.
    const auto shadowCentre = centre - lightDirection() * distance;
    const auto outer = radius + softness;
    juce::ColourGradient shadow (juce::Colours::black.withAlpha (strength), shadowCentre,
                                 juce::Colours::transparentBlack, shadowCentre.translated (outer, 0.0f), true);
    // With radius 80 and softness 20 the extra stop sits at 0.8, so the shadow stays dark under
    // the part and fades over the outer softness band.
    shadow.addColour (radius / outer, juce::Colours::black.withAlpha (strength * 0.8f));
    g.setGradientFill (shadow);
    g.fillEllipse (circle (shadowCentre, outer));
}

juce::Path regularPolygon (juce::Point<float> centre, float radius, int corners, float degrees)
{
    juce::Path polygon;

    for (int i = 0; i < corners; ++i)
    {
        // Corner i sits at degrees plus 360 * i / corners; for 6 corners from 0 that gives 0, 60,
        // ..., 300.
        const auto corner = pointOnDial (centre, radius, degrees + 360.0f * (float) i / (float) corners);

        if (i == 0)
            polygon.startNewSubPath (corner);
        else
            polygon.lineTo (corner);
    }

    polygon.closeSubPath();
    return polygon;
}

juce::Point<float> pointOnDial (juce::Point<float> centre, float radius, float degrees) noexcept
{
    const auto radians = juce::degreesToRadians (degrees);
    // Because screen y grows downwards, 0 degrees gives the point straight above the centre and 90
    // degrees the point to its right.
    return { centre.x + radius * std::sin (radians), centre.y - radius * std::cos (radians) };
}

float knobFrameAngle (int index) noexcept
{
    // Frame 0 is at -135 degrees and frame 179 at +135; frame 90 lands at -135 + 270 * 90 / 179,
    // about 0.75 degrees.
    return sweepStartDegrees + sweepDegrees * (float) index / (float) (knobFrames - 1);
}

static juce::Typeface::Ptr loadTypeface (const juce::File& file)
{
    juce::MemoryBlock data;

    // A missing, unreadable or empty file yields nullptr, which load reports as an error.
    if (! file.loadFileAsData (data) || data.isEmpty())
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

juce::String Fonts::load (const juce::File& directory)
{
    struct Entry
    {
        juce::Typeface::Ptr* target;
        const char* fileName;
    };

    // Each entry points at the member it fills; files are loaded in this order.
    const Entry entries[] = { { &labelBold, "NimbusSans-Bold.otf" },
                              { &labelRegular, "NimbusSans-Regular.otf" },
                              { &brandDemi, "URWGothic-Demi.otf" },
                              { &brandBook, "URWGothic-Book.otf" } };

    for (const auto& entry : entries)
    {
        const auto file = directory.getChildFile (entry.fileName);
        *entry.target = loadTypeface (file);

        // Loading stops at the first failure, and the typefaces loaded before it stay set.
        if (*entry.target == nullptr)
            return "cannot load font " + file.getFullPathName();
    }

    return {};
}

juce::Path makeTextPath (const juce::Typeface::Ptr& typeface, const juce::String& text, float capHeight,
                         float tracking)
{
    // Measure the capital H at a large size, then scale the font so that H is exactly capHeight tall.
    constexpr float probeHeight = 1000.0f;
    juce::Font probe (typeface);
    probe.setHeight (probeHeight);

    juce::GlyphArrangement probeGlyphs;
    probeGlyphs.addLineOfText (probe, "H", 0.0f, 0.0f);
    juce::Path probePath;
    probeGlyphs.createPath (probePath);
    // probeCap is the ink height of H at font height 1000.
    const auto probeCap = probePath.getBounds().getHeight();

    juce::Font font (typeface);
    // For example, with probeCap 700 and capHeight 20 the font height is 1000 * 20 / 700, about
    // 28.6; jmax avoids dividing by zero when H yields no ink.
    font.setHeight (probeHeight * capHeight / juce::jmax (1.0f, probeCap));
    font.setExtraKerningFactor (tracking);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);

    // Shifts only along x so the ink starts at 0, leaving the baseline where addLineOfText put it,
    // at y 0.
    path.applyTransform (juce::AffineTransform::translation (-path.getBounds().getX(), 0.0f));
    return path;
}

juce::Path placeCentred (juce::Path text, float centreX, float baselineY)
{
    const auto bounds = text.getBounds();
    // The vertical shift equals baselineY because makeTextPath leaves the baseline at y 0.
    text.applyTransform (juce::AffineTransform::translation (centreX - bounds.getCentreX(), baselineY));
    return text;
}

juce::Path makerMark (juce::Point<float> dotCentre, float size)
{
    juce::Path mark;
    // The dot's diameter is 0.22 of size.
    mark.addEllipse (juce::Rectangle<float> (size * 0.22f, size * 0.22f).withCentre (dotCentre));

    for (int ring = 1; ring <= 3; ++ring)
    {
        // The rings have radii of 0.26, 0.39 and 0.52 of size, with half-spreads of 48, 52 and 56
        // degrees.
        const auto radius = size * (0.13f + 0.13f * (float) ring);
        const auto spread = juce::degreesToRadians (44.0f + 4.0f * (float) ring);
        juce::Path arc;
        // The arc runs from -spread to +spread and is rotated by half pi, which turns it from
        // straight up to the right of the dot.
        arc.addCentredArc (dotCentre.x, dotCentre.y, radius, radius, juce::MathConstants<float>::halfPi, -spread,
                           spread, true);
        juce::PathStrokeType (size * 0.085f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (arc, arc);
        mark.addPath (arc);
    }

    return mark;
}

} // namespace sva::artwork
