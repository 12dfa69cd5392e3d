// Decoded through the same calls the editor uses, the pictures must have their sizes and show what the
// editor relies on: knob frames in sweep order, scales where the knobs sit, an empty display window.
#include "PictureTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sva::test
{
namespace
{

constexpr int frameSize = 250;
constexpr int frameCount = 180;

// Direction of the white index line in one filmstrip frame, in degrees clockwise from straight up: the
// brightness-weighted middle of the bright band on circles that cross the line but stay on the knob's cap.
float indexAngle (const juce::Image& strip, int frame)
{
    const juce::Point<float> centre { frameSize * 0.5f, frameSize * 0.5f + (float) (frame * frameSize) };
    constexpr int steps = 1440;
    std::vector<float> profile (steps);

    for (int i = 0; i < steps; ++i)
    {
        for (const auto radius : { 30.0f, 40.0f, 50.0f })
        {
            // The pixel that contains the point, not the nearest pixel corner.
            const auto p = onDial (centre, radius, 360.0f * (float) i / (float) steps);
            profile[(size_t) i] += brightness (strip.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y)));
        }
    }

    const auto peak = (int) (std::max_element (profile.begin(), profile.end()) - profile.begin());
    double weighted = 0.0, total = 0.0;

    for (int offset = -40; offset <= 40; ++offset)
    {
        const auto value = profile[(size_t) ((peak + offset + steps) % steps)];

        if (value > profile[(size_t) peak] * 0.5f)
        {
            weighted += (double) value * (double) (peak + offset);
            total += value;
        }
    }

    auto degrees = (float) (360.0 * weighted / total / steps);

    while (degrees > 180.0f)
        degrees -= 360.0f;

    return degrees;
}

TEST (Pictures, EveryPictureDecodesToItsSize)
{
    for (const auto& p : pictures())
    {
        SCOPED_TRACE (p.fileName);
        const auto cached = decode (p);
        ASSERT_TRUE (cached.isValid());
        EXPECT_EQ (cached.getWidth(), p.width);
        EXPECT_EQ (cached.getHeight(), p.height);

        // The about window reads its logo straight through the format reader, without the cache.
        const auto direct = juce::ImageFileFormat::loadFrom (p.data, (size_t) p.size);
        ASSERT_TRUE (direct.isValid());
        EXPECT_EQ (direct.getBounds(), cached.getBounds());
    }
}

TEST (Pictures, DecodingTwiceGivesTheCachedPicture)
{
    const auto& p = picture ("knob_filmstrip.png");
    const auto first = decode (p);
    const auto second = decode (p);
    EXPECT_EQ (first.getPixelData(), second.getPixelData());
}

TEST (Pictures, FilmstripSweepsClockwiseInEvenSteps)
{
    const auto strip = decode (picture ("knob_filmstrip.png"));
    ASSERT_EQ (strip.getHeight() / strip.getWidth(), frameCount);
    ASSERT_TRUE (strip.hasAlphaChannel());

    const auto step = 270.0f / (float) (frameCount - 1);

    for (int frame = 0; frame < frameCount; ++frame)
    {
        SCOPED_TRACE ("frame " + std::to_string (frame));
        const auto expected = -135.0f + step * (float) frame;
        EXPECT_NEAR (indexAngle (strip, frame), expected, 0.75f);

        // Transparent ground around a solid knob.
        const auto top = frame * frameSize;
        EXPECT_EQ (strip.getPixelAt (0, top).getAlpha(), 0);
        EXPECT_EQ (strip.getPixelAt (frameSize - 1, top + frameSize - 1).getAlpha(), 0);
        EXPECT_EQ (strip.getPixelAt (frameSize / 2, top + frameSize / 2).getAlpha(), 255);
    }

    // Half past seven, twelve o'clock, half past four.
    EXPECT_NEAR (indexAngle (strip, 0), -135.0f, 1.0f);
    EXPECT_NEAR (indexAngle (strip, 89), -0.75f, 1.0f);
    EXPECT_NEAR (indexAngle (strip, 179), 135.0f, 1.0f);
}

TEST (Pictures, FilmstripKnobIsBlackWithAWhiteLine)
{
    const auto strip = decode (picture ("knob_filmstrip.png"));
    const auto frame = 89;
    const juce::Point<float> centre { frameSize * 0.5f, frameSize * 0.5f + (float) (frame * frameSize) };

    const auto onLine = onDial (centre, 45.0f, indexAngle (strip, frame));
    const auto offLine = onDial (centre, 45.0f, 90.0f);
    EXPECT_GT (brightness (strip.getPixelAt ((int) onLine.x, (int) onLine.y)), 200.0f);
    EXPECT_LT (brightness (strip.getPixelAt ((int) offLine.x, (int) offLine.y)), 60.0f);
}

TEST (Pictures, BypassButtonIsLitOrangeAndDarkerWhenDown)
{
    const auto normal = decode (picture ("button.png"));
    const auto down = decode (picture ("button_down.png"));

    for (const auto* image : { &normal, &down })
    {
        ASSERT_TRUE (image->hasAlphaChannel());
        const auto cap = image->getPixelAt (118, 140);
        EXPECT_GT (cap.getRed(), cap.getGreen());
        EXPECT_GT (cap.getGreen(), cap.getBlue());
        EXPECT_EQ (image->getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (image->getPixelAt (235, 235).getAlpha(), 0);

        // The dark ring around the cap.
        const auto ring = image->getPixelAt (118, 118 + 100);
        EXPECT_EQ (ring.getAlpha(), 255);
        EXPECT_LT (brightness (ring), 90.0f);
    }

    EXPECT_GT (brightness (normal.getPixelAt (118, 140)), brightness (down.getPixelAt (118, 140)) + 40.0f);
}

TEST (Pictures, ScreenIsOpaqueAndMeetsTheBlackGlass)
{
    const auto screen = decode (picture ("screen.png"));

    for (int y = 0; y < screen.getHeight(); y += 4)
        for (int x = 0; x < screen.getWidth(); x += 4)
            ASSERT_EQ (screen.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;

    // The picture is narrower than the display window; its side edges must disappear into the glass.
    for (int y = 0; y < screen.getHeight(); y += 8)
    {
        EXPECT_LT (brightness (screen.getPixelAt (0, y)), 12.0f) << y;
        EXPECT_LT (brightness (screen.getPixelAt (screen.getWidth() - 1, y)), 12.0f) << y;
    }
}

TEST (Pictures, LogoIsWhiteOnDarkGreen)
{
    const auto logo = decode (picture ("logo.png"));
    EXPECT_FALSE (logo.hasAlphaChannel());

    const auto field = logo.getPixelAt (2, 2);
    EXPECT_GT (field.getGreen(), field.getRed());
    EXPECT_LT (brightness (field), 100.0f);

    int white = 0, total = 0;

    for (int y = 0; y < logo.getHeight(); y += 3)
        for (int x = 0; x < logo.getWidth(); x += 3, ++total)
            if (brightness (logo.getPixelAt (x, y)) > 240.0f)
                ++white;

    EXPECT_GT (white, total / 10);
}

TEST (Pictures, MenuButtonsShowBarsOnADarkSquare)
{
    for (const auto* name : { "menu_button.png", "menu_button_down.png" })
    {
        SCOPED_TRACE (name);
        const auto image = decode (picture (name));
        ASSERT_TRUE (image.hasAlphaChannel());
        EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 64); // rounded corner
        EXPECT_LT (brightness (image.getPixelAt (26, 8)), 70.0f);

        int barRows = 0;

        for (int y = 4; y < 48; ++y)
            if (brightness (image.getPixelAt (26, y)) > 120.0f)
                ++barRows;

        EXPECT_GE (barRows, 9);  // three bars of about four rows
        EXPECT_LE (barRows, 18);
    }
}

const char* const panelNames[] = { "background_green.jpg", "background_blue.jpg" };

TEST (Panels, KnobScalesSitWhereTheKnobsAre)
{
    for (const auto* name : panelNames)
    {
        SCOPED_TRACE (name);
        const auto panel = decode (picture (name));
        ASSERT_EQ (panel.getWidth(), 5705);

        for (const auto& spot : knobSpots)
        {
            SCOPED_TRACE (spot.label);
            const juce::Point<float> centre { spot.x + spot.width * 0.5f, spot.y + spot.height * 0.5f };

            // Major ticks at both ends and in the middle of the sweep, on the ring just outside the knob.
            for (const auto degrees : { -135.0f, -81.0f, 0.0f, 81.0f, 135.0f })
            {
                const auto tick = panelPixel (panel, onDial (centre, 38.5f, degrees));
                EXPECT_GT (brightness (panel.getPixelAt (tick.x, tick.y)), 170.0f) << degrees << " degrees";
            }

            // Nothing printed in the gap at the bottom of the sweep, nor under the knob itself.
            for (const auto radius : { 0.0f, 20.0f, 38.5f })
            {
                const auto plain = panelPixel (panel, onDial (centre, radius, 180.0f));
                EXPECT_LT (brightness (panel.getPixelAt (plain.x, plain.y)), 130.0f) << "radius " << radius;
            }
        }
    }
}

TEST (Panels, DisplayWindowIsEmptyGlass)
{
    for (const auto* name : panelNames)
    {
        const auto panel = decode (picture (name));

        // Middle and two opposite corners of the window the editor puts the screen picture into.
        for (const auto& point : { juce::Point<float> (798.0f, 142.0f), juce::Point<float> (676.0f, 80.0f),
                                   juce::Point<float> (920.0f, 204.0f) })
        {
            const auto pixel = panelPixel (panel, point);
            EXPECT_LT (brightness (panel.getPixelAt (pixel.x, pixel.y)), 16.0f) << name << " " << point.toString();
        }
    }
}

TEST (Panels, AreGreenAndBlue)
{
    // A plain stretch of panel between the knob rows and the display.
    const auto sample = [] (const char* name)
    {
        const auto panel = decode (picture (name));
        const auto from = panelPixel (panel, { 600.0f, 200.0f });
        float r = 0.0f, g = 0.0f, b = 0.0f;

        for (int dy = 0; dy < 40; ++dy)
            for (int dx = 0; dx < 40; ++dx)
            {
                const auto c = panel.getPixelAt (from.x + dx, from.y + dy);
                r += c.getFloatRed();
                g += c.getFloatGreen();
                b += c.getFloatBlue();
            }

        return juce::Colour::fromFloatRGBA (r / 1600.0f, g / 1600.0f, b / 1600.0f, 1.0f);
    };

    const auto green = sample ("background_green.jpg");
    EXPECT_GT (green.getGreen(), green.getRed());
    EXPECT_GT (green.getGreen(), green.getBlue());

    const auto blue = sample ("background_blue.jpg");
    EXPECT_GT (blue.getBlue(), blue.getGreen());
    EXPECT_GT (blue.getBlue(), blue.getRed());
}

} // namespace
} // namespace sva::test
