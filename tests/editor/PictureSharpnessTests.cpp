// The pictures that are shown several times smaller than they are stored (the front panel with its printed
// name, the screen picture, the about window's logo) as they land on screen: each drawn pixel must be close to
// the mean of the picture's area under it. A filter that samples a few source pixels instead loses thin
// strokes (the small print), which shows as a large difference from that mean.
#include "tests/editor/EditorFixture.h"
#include "plugin/editor/AboutUsContent.h"
#include "plugin/editor/ReducedPicture.h"
#include "tests/support/CaseNames.h"

#include <cmath>
#include <string>

using sva::test::EditorFixture;
using sva::test::MessageThread;

namespace
{
    /** The picture at width by height, each pixel the exact mean of the picture's area under it. */
    juce::Image areaAverage (const juce::Image& picture, int width, int height)
    {
        const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
        juce::Image result (juce::Image::RGB, width, height, false);
        const double scaleX = (double) picture.getWidth() / width, scaleY = (double) picture.getHeight() / height;

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const double left = x * scaleX, right = (x + 1) * scaleX, top = y * scaleY, bottom = (y + 1) * scaleY;
                double sum[3] = {}, total = 0.0;

                for (int sy = (int) std::floor (top); sy < juce::jmin (source.height, (int) std::ceil (bottom)); ++sy)
                    for (int sx = (int) std::floor (left); sx < juce::jmin (source.width, (int) std::ceil (right)); ++sx)
                    {
                        const double w = (juce::jmin (bottom, sy + 1.0) - juce::jmax (top, (double) sy))
                                       * (juce::jmin (right, sx + 1.0) - juce::jmax (left, (double) sx));
                        const auto c = source.getPixelColour (sx, sy);
                        sum[0] += w * c.getRed();
                        sum[1] += w * c.getGreen();
                        sum[2] += w * c.getBlue();
                        total += w;
                    }

                result.setPixelAt (x, y, juce::Colour ((juce::uint8) juce::roundToInt (sum[0] / total),
                                                       (juce::uint8) juce::roundToInt (sum[1] / total),
                                                       (juce::uint8) juce::roundToInt (sum[2] / total)));
            }

        return result;
    }

    /** What the window should show where the picture fills `placed` (window pixels): the picture reduced by
        area averaging to the whole pixels it covers, then put in place by the renderer, which may start it
        between two pixels. */
    juce::Image expectedDrawing (const juce::Image& picture, juce::Rectangle<double> placed, juce::Rectangle<int> window)
    {
        const int width = juce::jlimit (1, picture.getWidth(), juce::roundToInt (placed.getWidth()));
        const int height = juce::jlimit (1, picture.getHeight(), juce::roundToInt (placed.getHeight()));

        juce::Image canvas (juce::Image::RGB, window.getWidth(), window.getHeight(), true);
        juce::Graphics g (canvas);
        g.drawImage (areaAverage (picture, width, height), placed.toFloat(), juce::RectanglePlacement::stretchToFit);
        return canvas;
    }

    /** The mean absolute difference per colour channel (0 to 255) between two images inside the region. */
    double meanDifference (const juce::Image& shown, const juce::Image& expected, juce::Rectangle<double> region)
    {
        const juce::Image::BitmapData a (shown, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (expected, juce::Image::BitmapData::readOnly);

        double sum = 0.0;
        int count = 0;
        for (int y = (int) std::ceil (region.getY()); y < (int) std::floor (region.getBottom()); ++y)
            for (int x = (int) std::ceil (region.getX()); x < (int) std::floor (region.getRight()); ++x)
            {
                const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
                sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                     + std::abs (p.getBlue() - q.getBlue());
                count += 3;
            }

        return count > 0 ? sum / count : 1000.0;
    }

    juce::Rectangle<double> inWindow (juce::Component& window, juce::Component& component, juce::Rectangle<float> area)
    {
        const auto topLeft = window.getLocalPoint (&component, area.getTopLeft());
        const auto bottomRight = window.getLocalPoint (&component, area.getBottomRight());
        return juce::Rectangle<float> (topLeft, bottomRight).toDouble();
    }

    // Drawn through an averaging reduction, the pictures match to a hundredth of a level. Drawn straight by
    // the renderer's own filter, which samples, they miss by 1.7 (scale 2) to 13 levels (scale 0.75): the
    // thin strokes of the small print come and go. One level leaves room for another renderer's rounding.
    constexpr double allowedDifference = 1.0;

    struct ScaleCase { double scale; };
    void PrintTo (const ScaleCase& c, std::ostream* out) { *out << c.scale; }

    class PictureSharpness : public EditorFixture, public ::testing::WithParamInterface<ScaleCase>
    {
    protected:
        /** The window at the scale, bound to a unit (pictures at full strength), rendered. */
        juce::Image renderAtScale (WrappedSVAEditor*& opened)
        {
            bindLive ("10.77.0.2");
            auto& window = openWindow();
            window.setSize (juce::roundToInt (1140 * GetParam().scale), juce::roundToInt (246 * GetParam().scale));
            MessageThread::pumpFor (50);
            opened = &window;
            return sva::test::snapshotOf (window);
        }
    };
} // namespace

TEST_P (PictureSharpness, ThePanelsPrintedNameIsTheAverageOfThePictureUnderIt)
{
    WrappedSVAEditor* window = nullptr;
    const auto shown = renderAtScale (window);
    auto& background = *window->svaEditor.background;
    ASSERT_NE (background.image, nullptr);
    const auto& picture = *background.image;
    ASSERT_TRUE (picture.isValid());
    ASSERT_GE (picture.getWidth(), 3 * background.getWidth()) << "no longer a reduction";

    const auto placed = inWindow (*window, background, background.getLocalBounds().toFloat());

    // The name and its small subtitle, right of the screen (editor units); nothing else is drawn there.
    const auto nameArea = inWindow (*window, window->svaEditor, { 976.0f, 70.0f, 136.0f, 38.0f });
    const auto difference = meanDifference (shown, expectedDrawing (picture, placed, shown.getBounds()), nameArea);
    EXPECT_LT (difference, allowedDifference) << "at scale " << GetParam().scale;
    std::cout << "panel name at scale " << GetParam().scale << ": mean difference " << difference << " levels\n";
}

TEST_P (PictureSharpness, TheScreenPictureIsTheAverageOfThePictureUnderIt)
{
    WrappedSVAEditor* window = nullptr;
    const auto shown = renderAtScale (window);
    auto& screen = *window->svaEditor.screenPicture;
    const auto picture = screen.getImage();
    ASSERT_TRUE (picture.isValid());
    ASSERT_TRUE (screen.isVisible());
    ASSERT_GE (picture.getWidth(), 3 * screen.getWidth()) << "no longer a reduction";

    const auto placedInComponent = screen.getImagePlacement().appliedTo (picture.getBounds().toFloat(),
                                                                         screen.getLocalBounds().toFloat());
    const auto placed = inWindow (*window, screen, placedInComponent);

    // The screen's name and its small subtitle (picture coordinates).
    const auto scaleX = placed.getWidth() / picture.getWidth(), scaleY = placed.getHeight() / picture.getHeight();
    const juce::Rectangle<double> print (placed.getX() + 200.0 * scaleX, placed.getY() + 50.0 * scaleY, 400.0 * scaleX, 110.0 * scaleY);
    const auto difference = meanDifference (shown, expectedDrawing (picture, placed, shown.getBounds()), print);
    EXPECT_LT (difference, allowedDifference) << "at scale " << GetParam().scale;
    std::cout << "screen picture at scale " << GetParam().scale << ": mean difference " << difference << " levels\n";
}

TEST_P (PictureSharpness, TheAboutWindowsLogoIsTheAverageOfThePictureUnderIt)
{
    AboutUsContent content ("SV24000137", "2.0.0", "Serial: ");
    content.setSize (300, 300);
    ASSERT_TRUE (content.logo.isValid());

    // The about window is drawn at the display's scale, which stands in for the editor's here.
    const auto scale = (float) GetParam().scale;
    const auto shown = content.createComponentSnapshot (content.getLocalBounds(), true, scale);
    const juce::Rectangle<double> placed (50.0 * scale, 30.0 * scale, 200.0 * scale, 36.0 * scale);

    const auto difference = meanDifference (shown, expectedDrawing (content.logo, placed, shown.getBounds()), placed.reduced (1.5));
    EXPECT_LT (difference, allowedDifference) << "at scale " << GetParam().scale;
    std::cout << "about logo at scale " << GetParam().scale << ": mean difference " << difference << " levels\n";
}

INSTANTIATE_TEST_SUITE_P (Scales, PictureSharpness, ::testing::Values (ScaleCase { 1.0 }, ScaleCase { 0.5 }, ScaleCase { 0.75 }, ScaleCase { 2.0 }, ScaleCase { 1.25 }),
                          sva::test::namedBy<ScaleCase> ([] (const ScaleCase& c) { return "scale " + juce::String (c.scale, 2).toStdString(); }));

TEST (ReducedPicture, AveragesWhatItDropsAndKeepsItsReductionForTheSameSize)
{
    // Vertical lines one pixel wide every sixth column: a sampling filter hits or misses them, an averaging
    // one keeps a sixth of their brightness in every output column.
    juce::Image lines (juce::Image::RGB, 600, 60, true);
    for (int x = 0; x < lines.getWidth(); x += 6)
        for (int y = 0; y < lines.getHeight(); ++y)
            lines.setPixelAt (x, y, juce::Colours::white);

    const auto reduced = MVW::ReducedPicture::reduce (lines, 100, 10);
    ASSERT_EQ (reduced.getWidth(), 100);
    ASSERT_EQ (reduced.getHeight(), 10);
    for (int x = 0; x < 100; ++x)
        EXPECT_NEAR (reduced.getPixelAt (x, 5).getRed(), 255.0 / 6.0, 1.0) << x;

    // Drawn into 100 by 10 at scale 1 and again: one reduction, made once.
    MVW::ReducedPicture picture (lines);
    juce::Image canvas (juce::Image::RGB, 100, 10, true);
    {
        juce::Graphics g (canvas);
        picture.draw (g, { 0.0f, 0.0f, 100.0f, 10.0f });
    }
    const auto first = picture.getReduction();
    ASSERT_TRUE (first.isValid());
    {
        juce::Graphics g (canvas);
        picture.draw (g, { 0.0f, 0.0f, 100.0f, 10.0f });
    }
    EXPECT_TRUE (picture.getReduction() == first) << "the same size made a new reduction";

    // At twice the scale the reduction is made anew at the device size.
    {
        juce::Image large (juce::Image::RGB, 200, 20, true);
        juce::Graphics g (large);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        picture.draw (g, { 0.0f, 0.0f, 100.0f, 10.0f });
    }
    EXPECT_EQ (picture.getReduction().getWidth(), 200);
    EXPECT_EQ (picture.getReduction().getHeight(), 20);
    EXPECT_NEAR (canvas.getPixelAt (50, 5).getRed(), 255.0 / 6.0, 2.0);
}
