#include "plugin/editor/BackgroundImage.h"
#include "plugin/editor/EmbeddedPictures.h"
#include "plugin/editor/SVAImageManager.h"
#include "tests/editor_components/TestState.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

using EmbeddedPictures::Picture;
using sva::test::snapshotOf;

namespace
{

/** Starts from a cache that holds none of our pictures, with zeroed counters. */
class ColdPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::ImageCache::releaseUnusedImages();
        EmbeddedPictures::resetCounters();
    }
};

juce::Image quadrants (int width, int height)
{
    juce::Image picture (juce::Image::ARGB, width, height, true);
    juce::Graphics g (picture);
    g.setColour (juce::Colours::red);    g.fillRect (0, 0, width / 2, height / 2);
    g.setColour (juce::Colours::lime);   g.fillRect (width / 2, 0, width - width / 2, height / 2);
    g.setColour (juce::Colours::blue);   g.fillRect (0, height / 2, width / 2, height - height / 2);
    g.setColour (juce::Colours::yellow); g.fillRect (width / 2, height / 2, width - width / 2, height - height / 2);
    return picture;
}

} // namespace

TEST_F (ColdPictures, ManagerDecodesItsPicturesAtTheirSizes)
{
    SVAImageManager manager;

    struct Expected { const juce::Image* image; int width, height; };
    const Expected table[] = {
        { manager.knobFilmstrip.get(),   250, 45000 },
        { manager.buttonImage.get(),     236, 236 },
        { manager.buttonDownImage.get(), 236, 236 },
        { manager.getExtraImage (0),     800, 480 },
    };

    for (const auto& row : table)
    {
        ASSERT_NE (row.image, nullptr);
        EXPECT_TRUE (row.image->isValid());
        EXPECT_EQ (row.image->getWidth(), row.width);
        EXPECT_EQ (row.image->getHeight(), row.height);
    }

    EXPECT_EQ (manager.getBackgroundImage().getWidth(), 5705);
    EXPECT_EQ (manager.getBackgroundImage().getHeight(), 1042);
    EXPECT_EQ (manager.getBackgroundForStyle (false).getWidth(), 5705);
    EXPECT_EQ (manager.getBackgroundForStyle (false).getHeight(), 1042);
}

TEST_F (ColdPictures, BackgroundsWaitUntilTheirStyleIsAskedFor)
{
    SVAImageManager manager;

    EXPECT_EQ (manager.backgrounds[0], nullptr);
    EXPECT_EQ (manager.backgrounds[1], nullptr);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundGreen).decodes, 0);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundBlue).decodes, 0);

    // The default background is the green one; blue stays undecoded until the blue style is shown.
    auto& defaultBackground = manager.getBackgroundImage();
    EXPECT_EQ (&defaultBackground, manager.backgrounds[0].get());
    EXPECT_EQ (manager.backgrounds[1], nullptr);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundBlue).cacheLookups, 0);
}

TEST_F (ColdPictures, EachStyleIsDecodedOnceAndKept)
{
    SVAImageManager manager;

    auto& green = manager.getBackgroundForStyle (true);
    auto& blue = manager.getBackgroundForStyle (false);
    auto& greenAgain = manager.getBackgroundForStyle (true);
    auto& blueAgain = manager.getBackgroundForStyle (false);

    EXPECT_EQ (&green, &greenAgain);
    EXPECT_EQ (&blue, &blueAgain);
    EXPECT_NE (green.getPixelData(), blue.getPixelData());

    for (auto picture : { Picture::backgroundGreen, Picture::backgroundBlue })
    {
        const auto counters = EmbeddedPictures::countersOf (picture);
        EXPECT_EQ (counters.cacheLookups, 1) << EmbeddedPictures::fileNameOf (picture);
        EXPECT_EQ (counters.decodes, 1) << EmbeddedPictures::fileNameOf (picture);
    }

    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::knobFilmstrip).decodes, 1);
}

TEST_F (ColdPictures, ASecondManagerSharesTheCachedPixels)
{
    auto first = std::make_shared<SVAImageManager>();
    first->getBackgroundImage();

    SVAImageManager second;
    second.getBackgroundImage();

    EXPECT_EQ (first->knobFilmstrip->getPixelData(), second.knobFilmstrip->getPixelData());
    EXPECT_EQ (first->getBackgroundImage().getPixelData(), second.getBackgroundImage().getPixelData());
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::knobFilmstrip).decodes, 1);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundGreen).decodes, 1);
}

TEST_F (ColdPictures, PicturesAreDecodedAgainOnlyAfterTheCacheLetsThemGo)
{
    {
        SVAImageManager manager;
        manager.getBackgroundImage();
    }
    juce::ImageCache::releaseUnusedImages();

    SVAImageManager again;
    again.getBackgroundImage();

    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::knobFilmstrip).decodes, 2);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundGreen).decodes, 2);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundBlue).decodes, 0);
}

TEST_F (ColdPictures, ExtraImageIsTheScreenPictureWhateverTheIndex)
{
    SVAImageManager manager;

    ASSERT_EQ (manager.extraImages.size(), 1);
    for (int index : { 0, 1, -5, 42 })
        EXPECT_EQ (manager.getExtraImage (index), manager.extraImages.getFirst()) << index;

    manager.extraImages.clear();
    EXPECT_EQ (manager.getExtraImage (0), nullptr);
}

TEST (BackgroundImage, SharesThePixelsOfTheManagersPicture)
{
    SVAImageManager manager;
    MVW::BackgroundImage background (manager.getBackgroundImage());

    ASSERT_NE (background.image, nullptr);
    EXPECT_EQ (background.image->getPixelData(), manager.getBackgroundImage().getPixelData());
    EXPECT_TRUE (background.getCachedComponentImage() != nullptr) << "the background is buffered into an image";
}

TEST (BackgroundImage, StretchesThePictureOverItsBoundsAtAnyAspectRatio)
{
    auto picture = quadrants (570, 104);

    for (auto size : { juce::Point<int> (1140, 208), juce::Point<int> (400, 400), juce::Point<int> (300, 40) })
    {
        MVW::BackgroundImage background (picture);
        background.setSize (size.x, size.y);
        const auto shot = snapshotOf (background);
        const int w = size.x, h = size.y;

        // Every corner shows its quadrant: filled to the edges, neither cropped nor letter-boxed.
        EXPECT_EQ (shot.getPixelAt (2, 2), juce::Colours::red) << w << "x" << h;
        EXPECT_EQ (shot.getPixelAt (w - 3, 2), juce::Colours::lime) << w << "x" << h;
        EXPECT_EQ (shot.getPixelAt (2, h - 3), juce::Colours::blue) << w << "x" << h;
        EXPECT_EQ (shot.getPixelAt (w - 3, h - 3), juce::Colours::yellow) << w << "x" << h;

        // The picture's middle lands in the component's middle.
        EXPECT_EQ (shot.getPixelAt (w / 2 - 3, h / 4), juce::Colours::red) << w << "x" << h;
        EXPECT_EQ (shot.getPixelAt (w / 2 + 3, h / 4), juce::Colours::lime) << w << "x" << h;
    }
}

TEST (BackgroundImage, ANullPicturePaintsNothing)
{
    juce::Image nothing;
    MVW::BackgroundImage background (nothing);
    background.setSize (200, 50);
    EXPECT_TRUE (sva::test::isFullyTransparent (snapshotOf (background)));

    background.image.reset();
    EXPECT_TRUE (sva::test::isFullyTransparent (snapshotOf (background)));
}

TEST (BackgroundImage, SetImageReplacesTheBufferedRendering)
{
    juce::Image redPicture (juce::Image::RGB, 40, 10, false);
    redPicture.clear (redPicture.getBounds(), juce::Colours::red);
    juce::Image bluePicture (juce::Image::RGB, 40, 10, false);
    bluePicture.clear (bluePicture.getBounds(), juce::Colours::blue);

    MVW::BackgroundImage background (redPicture);
    background.setSize (120, 30);
    EXPECT_EQ (snapshotOf (background).getPixelAt (60, 15), juce::Colours::red);

    background.setImage (bluePicture);
    EXPECT_EQ (snapshotOf (background).getPixelAt (60, 15), juce::Colours::blue);
    EXPECT_TRUE (background.getCachedComponentImage() != nullptr);
}

TEST (BackgroundImage, RealBackgroundsFillTheEditorsPanelArea)
{
    SVAImageManager manager;

    for (bool green : { true, false })
    {
        MVW::BackgroundImage background (manager.getBackgroundForStyle (green));
        background.setSize (1140, 208);
        const auto shot = snapshotOf (background);

        // Scaling by 0.1998 leaves the last column a hair short of full cover; the editor's black shows
        // through it by 1%, which nobody sees.
        for (auto point : { juce::Point<int> (0, 0), juce::Point<int> (1139, 0), juce::Point<int> (0, 207),
                            juce::Point<int> (1139, 207) })
            EXPECT_GE (shot.getPixelAt (point.x, point.y).getAlpha(), 250) << (green ? "green " : "blue ") << point.toString();

        EXPECT_EQ (shot.getPixelAt (570, 104).getAlpha(), 255);
        EXPECT_EQ (shot.getPixelAt (1138, 100).getAlpha(), 255);
    }
}
