/*
 * Renders the whole front panel as a large opaque picture in one of two colour styles. Everything
 * is drawn in editor units through one scaling transform. renderPanel paints the brushed plate
 * first, then divider lines, each knob spot's tick scale and label, the bypass print, the display
 * window, branding, the power group and four screws, so each later part sits over the plate.
 * Printed parts go through fillText, which puts a faint offset shadow under each one. Positions
 * come from shared values such as knobSpots, the sweep angles, panelTop and bypassBounds.
 */
#include "Artwork.h"
#include "PanelParts.h"

namespace sva::artwork
{

namespace
{

// Output size in pixels. The transform in renderPanel divides these by editorWidth and panelHeight
// to get the scale from editor units.
constexpr int panelPixelWidth = 5705;
constexpr int panelPixelHeight = 1042;

// Tick ring around each knob, in editor units; the knob's skirt ends at 32.
constexpr float tickInner = 35.5f;
constexpr float tickMajorOuter = 41.5f;
constexpr float tickMinorOuter = 39.0f;
// Steps run from 0 to tickSteps inclusive, giving 21 ticks. The 11 even steps, both ends among
// them, get the longer major tick.
constexpr int tickSteps = 20;

// Label text size in editor units. A lower-row label's baseline also drops by this much, so the
// tops of its letters clear the ticks.
constexpr float labelCapHeight = 7.5f;
constexpr float labelGap = 4.0f;
constexpr float labelTracking = 0.04f;

struct PanelColours
{
    juce::Colour top, bottom, print;
};

// Any style other than green falls through to the blue colours.
PanelColours coloursFor (PanelStyle style)
{
    if (style == PanelStyle::green)
        return { juce::Colour (0xff2f6d59), juce::Colour (0xff1c463a), juce::Colour (0xfff0f4ef) };

    return { juce::Colour (0xff2f5f98), juce::Colour (0xff1a3962), juce::Colour (0xffeff3f8) };
}

// Anodised aluminium: a top-to-bottom fall-off, fine horizontal brushing and a broad glow from the light.
void drawPlate (juce::Graphics& g, const PanelColours& colours)
{
    const juce::Rectangle<float> plate { 0.0f, panelTop, editorWidth, panelHeight };

    juce::ColourGradient base (colours.top, 0.0f, plate.getY(), colours.bottom, 0.0f, plate.getBottom(), false);
    base.addColour (0.55, colours.top.interpolatedWith (colours.bottom, 0.45f));
    g.setGradientFill (base);
    g.fillRect (plate);

    // A fixed seed makes the brushing identical on every run and for both styles.
    juce::Random random (0x5a11a7a);

    // Draws 9000 hairlines at random heights, each 15 to 235 units long. They start from 40 units
    // left of the plate, so strokes also run in from the left edge. Each is white or black at
    // random, with alpha 0.012 to 0.034 and a thickness of 0.16 to 0.28 units.
    for (int i = 0; i < 9000; ++i)
    {
        const auto y = plate.getY() + random.nextFloat() * plate.getHeight();
        const auto x = -40.0f + random.nextFloat() * (editorWidth + 40.0f);
        const auto length = 15.0f + random.nextFloat() * 220.0f;
        const auto light = random.nextBool();
        g.setColour ((light ? juce::Colours::white : juce::Colours::black)
                         .withAlpha (0.012f + 0.022f * random.nextFloat()));
        g.fillRect (x, y, length, 0.16f + 0.12f * random.nextFloat());
    }

    // A radial glow centred at (160, panelTop) that fades out by the distance to (760, panelTop +
    // 260), about 654 units.
    juce::ColourGradient glow (juce::Colours::white.withAlpha (0.09f), 160.0f, panelTop,
                               juce::Colours::transparentWhite, 760.0f, panelTop + 260.0f, true);
    g.setGradientFill (glow);
    g.fillRect (plate);

    // Folded edges of the front plate.
    g.setColour (juce::Colours::white.withAlpha (0.30f));
    g.fillRect (0.0f, panelTop, editorWidth, 0.7f);
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.fillRect (0.0f, panelTop, 0.8f, panelHeight);
    // The bottom and right edges get a dark line, while the top and left edges got light ones
    // above.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (0.0f, plate.getBottom() - 1.0f, editorWidth, 1.0f);
    g.fillRect (editorWidth - 0.8f, panelTop, 0.8f, panelHeight);
}

// Paints the shadow copy 0.22 right and 0.3 down first, then the print colour over it, so the
// shadow only shows at the lower right of each shape.
void fillText (juce::Graphics& g, const juce::Path& text, juce::Colour colour)
{
    // Screen print sits slightly proud of the plate: a hair of shadow under each letter.
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillPath (text, juce::AffineTransform::translation (0.22f, 0.3f));
    g.setColour (colour);
    g.fillPath (text);
}

void drawKnobScale (juce::Graphics& g, juce::Point<float> centre, juce::Colour print)
{
    juce::Path ticks;

    for (int step = 0; step <= tickSteps; ++step)
    {
        // Ticks are evenly spaced over the sweep. Step 10 of 20 lands at sweepStartDegrees +
        // sweepDegrees / 2.
        const auto degrees = sweepStartDegrees + sweepDegrees * (float) step / (float) tickSteps;
        const auto major = step % 2 == 0;
        const auto outer = major ? tickMajorOuter : tickMinorOuter;
        juce::Path tick;
        tick.startNewSubPath (pointOnDial (centre, tickInner, degrees));
        tick.lineTo (pointOnDial (centre, outer, degrees));
        // Each tick is replaced by its stroked outline, so all ticks and the dots join one filled
        // path that fillText prints and shadows in one pass.
        juce::PathStrokeType (major ? 1.35f : 0.85f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (tick, tick);
        ticks.addPath (tick);
    }

    // Dots at both ends of the sweep mark the range.
    for (const auto degrees : { sweepStartDegrees, sweepStartDegrees + sweepDegrees })
    {
        // End dots are centred 3.2 units beyond the major tick ends, 44.7 units from the knob
        // centre.
        const auto dot = pointOnDial (centre, tickMajorOuter + 3.2f, degrees);
        ticks.addEllipse (juce::Rectangle<float> (1.9f, 1.9f).withCentre (dot));
    }

    fillText (g, ticks, print);
}

void drawKnobLabel (juce::Graphics& g, const Fonts& fonts, const KnobSpot& spot, juce::Colour print)
{
    const auto centre = spot.centre();
    // Knobs above the panel's vertical middle are labelled above their ticks, the others below. An
    // upper label's baseline sits at centre.y - 45.5. A lower one sits at centre.y + 53, which
    // includes the cap height because the baseline lies under the letters.
    const auto upperRow = centre.y < panelTop + panelHeight * 0.5f;
    const auto baseline = upperRow ? centre.y - tickMajorOuter - labelGap
                                   : centre.y + tickMajorOuter + labelGap + labelCapHeight;

    const auto text = makeTextPath (fonts.labelBold, spot.label, labelCapHeight, labelTracking);
    fillText (g, placeCentred (text, centre.x, baseline), print);
}

void drawBypass (juce::Graphics& g, const Fonts& fonts, juce::Colour print)
{
    const auto centre = bypassBounds.getCentre();
    const auto text = makeTextPath (fonts.labelBold, "Bypass", labelCapHeight, labelTracking);
    // The title's baseline is 45.5 units above the button centre, matching an upper-row knob
    // label.
    fillText (g, placeCentred (text, centre.x, centre.y - tickMajorOuter - labelGap), print);

    // A printed ring frames the button's bezel.
    juce::Path ring;
    // A ring 68 units across, stroked 0.8 wide, printed at alpha 0.55.
    ring.addEllipse (juce::Rectangle<float> (68.0f, 68.0f).withCentre (centre));
    juce::PathStrokeType (0.8f).createStrokedPath (ring, ring);
    fillText (g, ring, print.withAlpha (0.55f));
}

void drawBranding (juce::Graphics& g, const Fonts& fonts, juce::Colour print)
{
    constexpr float centreX = 1044.0f;

    // The name is centred on x 1044 with its baseline at 84, and the tagline's baseline is at 100.
    // The rule at y 91.5 falls between the two.
    const auto name = makeTextPath (fonts.brandDemi, "SOLLVARA", 15.0f, 0.16f);
    fillText (g, placeCentred (name, centreX, 84.0f), print);

    const auto tagline = makeTextPath (fonts.labelRegular, "DIGITAL REVERB", 5.2f, 0.42f);
    const auto placedTagline = placeCentred (tagline, centreX, 100.0f);
    fillText (g, placedTagline, print.withAlpha (0.85f));

    const auto ruleY = 91.5f;
    // Placing the name again with the same arguments gives the bounds of the printed copy, so the
    // rule spans exactly the name's width.
    const auto nameBounds = placeCentred (name, centreX, 84.0f).getBounds();
    juce::Path rule;
    rule.addRectangle (nameBounds.getX(), ruleY, nameBounds.getWidth(), 0.6f);
    fillText (g, rule, print.withAlpha (0.7f));

    // Maker's mark and name, bottom left.
    const auto maker = placeCentred (makeTextPath (fonts.brandDemi, "Morvane", 9.0f, 0.06f), 82.0f, 222.0f);
    const auto makerBounds = maker.getBounds();
    // The 12-unit mark is centred 13 units left of the maker text and level with its middle.
    // Merging the two paths lets one fillText call print both.
    auto mark = makerMark ({ makerBounds.getX() - 13.0f, makerBounds.getCentreY() }, 12.0f);
    mark.addPath (maker);
    fillText (g, mark, print);
}

void drawPowerSection (juce::Graphics& g, const Fonts& fonts, juce::Colour print)
{
    // The box spans x 966 to 1122, sharing its centre x 1044 with the branding. The title's
    // baseline lies 3.75 units below the box's top edge, so the text straddles that edge.
    const juce::Rectangle<float> group { 966.0f, 132.0f, 156.0f, 94.0f };
    const auto title = placeCentred (makeTextPath (fonts.labelBold, "Power", labelCapHeight, labelTracking),
                                     group.getCentreX(), group.getY() + labelCapHeight * 0.5f);

    // The group outline, broken where the title sits on it.
    juce::Path outline;
    outline.addRoundedRectangle (group, 5.0f);
    juce::PathStrokeType (0.8f).createStrokedPath (outline, outline);
    {
        juce::Path clip;
        clip.addRectangle (group.expanded (5.0f));
        clip.addRectangle (title.getBounds().expanded (3.5f, 2.0f));
        // Even-odd filling turns the title rectangle, nested inside the larger one, into a hole.
        // The clip then excludes the area around the title, which breaks the outline there.
        clip.setUsingNonZeroWinding (false);
        // The saved state restores the clip on leaving the block, so the title printed next is not
        // cut by the hole.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (clip);
        fillText (g, outline, print.withAlpha (0.7f));
    }
    fillText (g, title, print);

    const juce::Point<float> lamp { 1006.0f, 182.0f };
    const juce::Point<float> toggle { 1082.0f, 188.0f };
    panel::drawPowerLamp (g, lamp, 5.5f);
    panel::drawToggleSwitch (g, toggle, 9.0f);

    const auto on = makeTextPath (fonts.labelBold, "On", 5.0f, labelTracking);
    const auto off = makeTextPath (fonts.labelBold, "Off", 5.0f, labelTracking);
    // "On" sits 12 units above the toggle centre and "Off" 15 below, both 20 units to its right.
    fillText (g, placeCentred (on, toggle.x + 20.0f, toggle.y - 12.0f), print.withAlpha (0.9f));
    fillText (g, placeCentred (off, toggle.x + 20.0f, toggle.y + 15.0f), print.withAlpha (0.9f));
}

} // namespace

juce::Image renderPanel (PanelStyle style, const Fonts& fonts)
{
    // RGB has no alpha channel, so the panel comes out fully opaque.
    juce::Image image (juce::Image::RGB, panelPixelWidth, panelPixelHeight, true);
    juce::Graphics g (image);

    // Draw in editor units: the picture fills the 1140 by 208 area that starts 38 units down the editor.
    g.addTransform (juce::AffineTransform::translation (0.0f, -panelTop)
                        .scaled ((float) panelPixelWidth / editorWidth, (float) panelPixelHeight / panelHeight));

    const auto colours = coloursFor (style);
    drawPlate (g, colours);

    panel::drawEngravedLine (g, { 650.0f, 50.0f, 650.0f, 234.0f }, 0.7f);
    panel::drawEngravedLine (g, { 946.0f, 50.0f, 946.0f, 234.0f }, 0.7f);

    for (const auto& spot : knobSpots)
    {
        drawKnobScale (g, spot.centre(), colours.print);
        drawKnobLabel (g, fonts, spot, colours.print);
    }

    drawBypass (g, fonts, colours.print);
    panel::drawDisplayWindow (g, displayBounds);
    drawBranding (g, fonts, colours.print);
    drawPowerSection (g, fonts, colours.print);

    const juce::Point<float> screws[] = { { 12.0f, 50.0f }, { 12.0f, 234.0f }, { 1128.0f, 50.0f },
                                          { 1128.0f, 234.0f } };
    // Each screw's socket turns 23 degrees more than the one before: 10, 33, 56 and 79 degrees.
    float turn = 10.0f;

    for (const auto& screw : screws)
    {
        panel::drawScrew (g, screw, 4.2f, turn);
        turn += 23.0f;
    }

    return image;
}

} // namespace sva::artwork
