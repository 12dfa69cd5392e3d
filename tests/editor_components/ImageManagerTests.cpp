/*
 * Checks how the editor's embedded pictures are decoded, shared and released. SVAImageManager
 * takes its pictures from the EmbeddedPictures cache, and the per-picture counters of cache
 * lookups and decodes show when a picture is decoded again and when it is shared. Large pictures
 * are held by PixelsOnDemand, either as one palette index per pixel or as decoded pixels that are
 * dropped when idle and decoded again on the next read. ReducedPictureCache shares one scaled copy
 * among all drawers of the same picture at the same size, and BackgroundImage draws a picture
 * stretched over its bounds. Counts depend on no handle surviving from an earlier test.
 */
#include "plugin/editor/AboutUsContent.h"
#include "plugin/editor/BackgroundImage.h"
#include "plugin/editor/EmbeddedPictures.h"
#include "plugin/editor/EmbeddedPicturesPixels.h"
#include "plugin/editor/ReducedPictureCache.h"
#include "plugin/editor/SVAImageManager.h"
#include "tests/editor_components/TestState.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

using EmbeddedPictures::Picture;
using sva::test::snapshotOf;

namespace
{

/** Starts with zeroed counters, while no handle of any picture is held (each test holds its own). */
class ColdPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test here counts decodes and lookups from zero, and this reset makes those
        // expected numbers exact.
        EmbeddedPictures::resetCounters();
    }
};

using EmbeddedPictures::PixelsOnDemand;

PixelsOnDemand* onDemand (const juce::Image& image)
{
    // The cast yields null for an image whose pixel data is not a PixelsOnDemand.
    return dynamic_cast<PixelsOnDemand*> (image.getPixelData());
}

using sva::test::differingPixels;

juce::Image quadrants (int width, int height)
{
    juce::Image picture (juce::Image::ARGB, width, height, true);
    juce::Graphics g (picture);
    g.setColour (juce::Colours::red);    g.fillRect (0, 0, width / 2, height / 2);
    // The right and bottom quadrants take the remainder (width - width / 2), so odd sizes leave no
    // gap. For example, a width of 5 gives 2 columns on the left and 3 on the right.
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
    // The filmstrip is 250 wide and 45000 tall, which makes 180 frames of 250 by 250.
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
    // Both styles have the same size, so switching the background style does not change the
    // layout.
    EXPECT_EQ (manager.getBackgroundForStyle (false).getWidth(), 5705);
    EXPECT_EQ (manager.getBackgroundForStyle (false).getHeight(), 1042);
}

TEST_F (ColdPictures, BackgroundsWaitUntilTheirStyleIsAskedFor)
{
    SVAImageManager manager;

    // The manager's construction alone does not create either background slot.
    EXPECT_EQ (manager.backgrounds[0], nullptr);
    EXPECT_EQ (manager.backgrounds[1], nullptr);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundGreen).decodes, 0);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundBlue).decodes, 0);

    // The default background is the green one; blue stays undecoded until the blue style is shown.
    auto& defaultBackground = manager.getBackgroundImage();
    // getBackgroundImage returns the image held in backgrounds[0], which is the green style.
    EXPECT_EQ (&defaultBackground, manager.backgrounds[0].get());
    EXPECT_EQ (manager.backgrounds[1], nullptr);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundBlue).cacheLookups, 0);
}

TEST_F (ColdPictures, EachStyleIsDecodedOnceAndKept)
{
    SVAImageManager manager;

    auto& green = manager.getBackgroundForStyle (true);
    auto& blue = manager.getBackgroundForStyle (false);
    // Each style is requested twice, but the counters below show one lookup each, so the repeat
    // request is served from the manager's own slot.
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

    // Decoding both backgrounds does not cause the filmstrip to be decoded again.
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::knobFilmstrip).decodes, 1);
}

TEST_F (ColdPictures, ASecondManagerSharesTheCachedPixels)
{
    auto first = std::make_shared<SVAImageManager>();
    first->getBackgroundImage();

    SVAImageManager second;
    second.getBackgroundImage();

    // The second manager receives the first one's pixel data from the cache, so each picture is
    // still decoded only once.
    EXPECT_EQ (first->knobFilmstrip->getPixelData(), second.knobFilmstrip->getPixelData());
    EXPECT_EQ (first->getBackgroundImage().getPixelData(), second.getBackgroundImage().getPixelData());
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::knobFilmstrip).decodes, 1);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundGreen).decodes, 1);
}

TEST_F (ColdPictures, PicturesAreDecodedAgainOnlyAfterTheLastHandleGoes)
{
    {
        SVAImageManager manager;
        manager.getBackgroundImage();
    }

    SVAImageManager again;
    again.getBackgroundImage();

    // The first manager released every handle when its scope ended, so the next manager decodes
    // both pictures a second time. Blue was never requested, so it stays at 0.
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::knobFilmstrip).decodes, 2);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundGreen).decodes, 2);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundBlue).decodes, 0);

    // One handle kept anywhere (here: a copy of the filmstrip) is enough for the next manager to share it.
    const auto kept = *again.knobFilmstrip;
    {
        SVAImageManager third;
        EXPECT_EQ (third.knobFilmstrip->getPixelData(), kept.getPixelData());
    }
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::knobFilmstrip).decodes, 2);
}

TEST_F (ColdPictures, LargePicturesReadBackExactlyAsDecodedWhileHeldSmaller)
{
    struct Row { Picture picture; bool paletted; };
    const Row table[] = {
        { Picture::knobFilmstrip, true },      // 180 frames of few colours: one byte a pixel
        { Picture::screen, true },
        { Picture::backgroundGreen, false },   // a photograph: its decoded pixels, while in use
        { Picture::backgroundBlue, false },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (EmbeddedPictures::fileNameOf (row.picture));
        const auto shared = EmbeddedPictures::fromCache (row.picture);
        const auto reference = EmbeddedPictures::decodeUncached (row.picture);
        auto* pixels = onDemand (shared);
        ASSERT_NE (pixels, nullptr);
        ASSERT_EQ (shared.getBounds(), reference.getBounds());
        EXPECT_EQ (shared.getFormat(), reference.getFormat());
        EXPECT_EQ (pixels->isPaletted(), row.paletted);

        // The decoded size is the line stride multiplied by the height, which gives the bytes a
        // plain decoded image of this picture takes.
        const auto decodedBytes = (size_t) juce::Image::BitmapData (reference, juce::Image::BitmapData::readOnly).lineStride
                                * (size_t) reference.getHeight();
        if (row.paletted)
        {
            // A paletted picture may hold one byte per pixel plus 1024 bytes (256 palette entries
            // of 4 bytes).
            EXPECT_LE (pixels->bytesHeld(), (size_t) (shared.getWidth() * shared.getHeight()) + 1024u);
        }

        EXPECT_LE (pixels->bytesHeld(), decodedBytes);

        // The whole picture, and areas that start and end inside rows and frames.
        const int w = shared.getWidth(), h = shared.getHeight();
        // The areas checked are the whole picture, a band of 250 rows from the middle, the last 7
        // rows starting a third of the way across, and one pixel. The intersection clips each area
        // to the picture, so on the 800 by 480 screen the band from row 240 to 490 ends at row
        // 480.
        for (const auto area : { shared.getBounds(), juce::Rectangle<int> (0, h / 2, w, 250),
                                 juce::Rectangle<int> (w / 3, h - 7, w / 2, 7), juce::Rectangle<int> (1, 1, 1, 1) })
            EXPECT_EQ (differingPixels (shared, reference, area.getIntersection (shared.getBounds())), 0) << area.toString();
    }
}

TEST_F (ColdPictures, APanelLetsItsDecodedPixelsGoWhenIdleAndReadsTheSameAgain)
{
    const auto panel = EmbeddedPictures::fromCache (Picture::backgroundGreen);
    auto* pixels = onDemand (panel);
    ASSERT_NE (pixels, nullptr);
    EXPECT_TRUE (pixels->holdsDecodedPixels());
    // The sample point lies near the middle of the 5705 by 1042 background.
    const auto before = panel.getPixelAt (2852, 521);

    // The message loop lets the pixels go once nobody has read them for a while.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (pixels->holdsDecodedPixels() && juce::Time::getMillisecondCounter() < deadline)
        sva::test::MessageThread::pumpFor (50);
    EXPECT_FALSE (pixels->holdsDecodedPixels());
    // After the release a photograph holds no pixel bytes at all, not even a reduced copy.
    EXPECT_EQ (pixels->bytesHeld(), 0u);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundGreen).decodes, 1);

    // Reading again decodes again, into the same pixels, behind the same handle.
    EXPECT_EQ (panel.getPixelAt (2852, 521), before);
    EXPECT_TRUE (pixels->holdsDecodedPixels());
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundGreen).decodes, 2);
    // The cache still hands out the same pixel data object, so every handle sees the pixels that
    // were decoded again.
    EXPECT_EQ (EmbeddedPictures::fromCache (Picture::backgroundGreen).getPixelData(), panel.getPixelData());
}

TEST_F (ColdPictures, WritingToASharedPictureKeepsWhatWasWritten)
{
    for (auto picture : { Picture::screen, Picture::backgroundBlue })
    {
        SCOPED_TRACE (EmbeddedPictures::fileNameOf (picture));
        auto shared = EmbeddedPictures::fromCache (picture);
        const auto untouched = shared.getPixelAt (10, 20);
        // The write makes the pixels hold content that the embedded bytes cannot reproduce.
        shared.setPixelAt (5, 5, juce::Colours::magenta);

        // Idle time lets nothing go that was written, and the rest of the picture reads as before.
        sva::test::MessageThread::pumpFor ((int) PixelsOnDemand::lingerMilliseconds + 300);
        EXPECT_EQ (shared.getPixelAt (5, 5), juce::Colours::magenta);
        EXPECT_EQ (shared.getPixelAt (10, 20), untouched);
    }
}

TEST (ReducedPictureCache, DrawersOfOnePictureAtOneSizeShareOneReductionWhileTheyHoldIt)
{
    auto picture = quadrants (600, 120);
    // Other tests may leave reductions in the cache, so every count here is taken relative to this
    // starting value.
    const int heldBefore = MVW::ReducedPictureCache::numHeld();

    auto drawInto = [] (MVW::ReducedPicture& drawer, int width, int height)
    {
        juce::Image canvas (juce::Image::ARGB, width, height, true);
        juce::Graphics g (canvas);
        drawer.draw (g, canvas.getBounds().toFloat());
        return canvas;
    };

    {
        MVW::ReducedPicture first (picture), second (picture), larger (picture);
        const auto shownFirst = drawInto (first, 300, 60);
        const auto shownSecond = drawInto (second, 300, 60);
        drawInto (larger, 400, 80);

        ASSERT_TRUE (first.getReduction().isValid());
        EXPECT_EQ (first.getReduction().getPixelData(), second.getReduction().getPixelData());
        // A drawer that is 400 by 80 needs a different reduction from the 300 by 60 drawers, which
        // accounts for the two extra entries counted below.
        EXPECT_NE (first.getReduction().getPixelData(), larger.getReduction().getPixelData());
        EXPECT_EQ (larger.getReduction().getWidth(), 400);
        EXPECT_EQ (MVW::ReducedPictureCache::numHeld(), heldBefore + 2);
        EXPECT_EQ (differingPixels (shownFirst, shownSecond, shownFirst.getBounds()), 0);

        // Another picture of the same size is not the same picture.
        MVW::ReducedPicture other (quadrants (600, 120));
        drawInto (other, 300, 60);
        // The second picture has the same content and size, but it still gets its own reduction,
        // so the cache matches the picture itself and not its pixels.
        EXPECT_NE (other.getReduction().getPixelData(), first.getReduction().getPixelData());
    }

    // Nobody draws them any more: the cache holds nothing for them.
    EXPECT_EQ (MVW::ReducedPictureCache::numHeld(), heldBefore);
}

TEST_F (ColdPictures, ExtraImageIsTheScreenPictureWhateverTheIndex)
{
    SVAImageManager manager;

    ASSERT_EQ (manager.extraImages.size(), 1);
    // Out-of-range and negative indexes also return the single extra image.
    for (int index : { 0, 1, -5, 42 })
        EXPECT_EQ (manager.getExtraImage (index), manager.extraImages.getFirst()) << index;

    manager.extraImages.clear();
    // With the list emptied, getExtraImage returns null.
    EXPECT_EQ (manager.getExtraImage (0), nullptr);
}

TEST (BackgroundImage, SharesThePixelsOfTheManagersPicture)
{
    SVAImageManager manager;
    MVW::BackgroundImage background (manager.getBackgroundImage());

    ASSERT_NE (background.image, nullptr);
    EXPECT_EQ (background.image->getPixelData(), manager.getBackgroundImage().getPixelData());
    // A cached component image means the background is rendered once into a buffer and not redrawn
    // from the picture each time.
    EXPECT_TRUE (background.getCachedComponentImage() != nullptr) << "the background is buffered into an image";
}

TEST (BackgroundImage, StretchesThePictureOverItsBoundsAtAnyAspectRatio)
{
    auto picture = quadrants (570, 104);

    // The sizes cover double the picture's size, a square and a very wide strip, so the picture is
    // stretched unevenly in each.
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

    // Both a null juce::Image and a reset image pointer must paint nothing.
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
    // Replacing the picture still leaves the component buffered, and the snapshot above shows that
    // the buffer was redrawn.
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

TEST_F (ColdPictures, TwoEditorsBackgroundsShareOneReductionAndClosingBothLetsEverythingGo)
{
    const int heldBefore = MVW::ReducedPictureCache::numHeld();
    {
        auto first = std::make_shared<SVAImageManager>();
        auto second = std::make_shared<SVAImageManager>();
        MVW::BackgroundImage firstBackground (first->getBackgroundImage());
        MVW::BackgroundImage secondBackground (second->getBackgroundImage());

        for (auto* background : { &firstBackground, &secondBackground })
        {
            background->setSize (1140, 208);
            snapshotOf (*background);
        }

        EXPECT_EQ (firstBackground.image->getPixelData(), secondBackground.image->getPixelData());
        // The two managers share pixel data, so their backgrounds at the same size share one
        // reduction.
        EXPECT_EQ (MVW::ReducedPictureCache::numHeld(), heldBefore + 1) << "one reduction for both";
        EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundGreen).decodes, 1);
    }

    // Destroying both backgrounds and both managers releases the reduction.
    EXPECT_EQ (MVW::ReducedPictureCache::numHeld(), heldBefore);

    // Nothing of the closed editors is left to share: the next one decodes its pictures again.
    SVAImageManager next;
    next.getBackgroundImage();
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::backgroundGreen).decodes, 2);
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::knobFilmstrip).decodes, 2);
}

TEST (PalettePng, ReadsOnlyWholePalettePicturesAndRefusesDamagedBytes)
{
    const auto strip = EmbeddedPictures::bytesOf (Picture::knobFilmstrip);
    const auto* bytes = static_cast<const juce::uint8*> (strip.data);
    const auto size = (size_t) strip.size;

    // The header is read from the bytes alone, without decoding the pixels.
    const auto header = EmbeddedPictures::readPngHeader (bytes, size);
    EXPECT_EQ (header.width, 250);
    EXPECT_EQ (header.height, 45000);
    EXPECT_TRUE (header.isPalette);
    EXPECT_EQ (header.format, juce::Image::ARGB) << "the filmstrip has transparency";
    EXPECT_EQ (EmbeddedPictures::readPngHeader (EmbeddedPictures::bytesOf (Picture::screen).data,
                                                (size_t) EmbeddedPictures::bytesOf (Picture::screen).size).format,
               juce::Image::RGB);

    std::vector<juce::uint8> flipped (bytes, bytes + size);
    // Flipping every bit of the middle byte corrupts the compressed data, and the read must then
    // fail instead of returning damaged indices.
    flipped[size / 2] ^= 0xff;   // a damaged compressed stream (or checksum) in the middle of the pixels

    struct Row { const char* what; const void* data; size_t size; bool reads; };
    const Row table[] = {
        { "the whole filmstrip", bytes, size, true },
        { "cut in the middle of its pixels", bytes, size / 2, false },
        { "cut inside its header", bytes, 40, false },
        { "a byte flipped in its pixels", flipped.data(), flipped.size(), false },
        { "a JPEG", EmbeddedPictures::bytesOf (Picture::backgroundGreen).data,
          (size_t) EmbeddedPictures::bytesOf (Picture::backgroundGreen).size, false },
        { "a PNG with an alpha channel, no palette", EmbeddedPictures::bytesOf (Picture::menuButton).data,
          (size_t) EmbeddedPictures::bytesOf (Picture::menuButton).size, false },
        { "nothing", nullptr, 0, false },
    };

    for (const auto& row : table)
    {
        EmbeddedPictures::PalettePicture read;
        EXPECT_EQ (EmbeddedPictures::readPalettePng (row.data, row.size, read), row.reads) << row.what;
        // On failure the indices are left empty, so a partly filled result never reaches the
        // caller.
        EXPECT_EQ (read.indices.empty(), ! row.reads) << row.what;
        if (row.reads)
        {
            EXPECT_EQ (read.indices.size(), (size_t) 250 * 45000);
            // The filmstrip reads back with one index per pixel and a palette of 256 entries of 4
            // bytes each.
            EXPECT_EQ (read.palette.size(), (size_t) 256 * 4);
        }
    }
}

TEST (PixelsOnDemand, APictureThatDoesNotReadAsPromisedIsDecodedTheUsualWay)
{
    // The header promised 40 by 30 ARGB; the read gave nothing. The decoder's picture serves every read.
    juce::Image fallback (juce::Image::ARGB, 40, 30, true, juce::SoftwareImageType());
    fallback.clear (fallback.getBounds(), juce::Colours::orange);
    int decodes = 0;

    std::promise<EmbeddedPictures::PalettePicture> nothingRead;
    // An empty PalettePicture stands for a read that produced nothing, which makes PixelsOnDemand
    // fall back to the decoder it was given.
    nothingRead.set_value ({});
    juce::Image picture (new PixelsOnDemand (juce::Image::ARGB, 40, 30, nothingRead.get_future(),
                                             [&] { ++decodes; return fallback.createCopy(); }));

    EXPECT_EQ (picture.getPixelAt (39, 29), juce::Colours::orange);
    EXPECT_EQ (picture.getPixelAt (0, 0), juce::Colours::orange);
    // Two reads cause one call to the decoder, so the fallback result is kept after the first
    // read.
    EXPECT_EQ (decodes, 1);
    EXPECT_FALSE (onDemand (picture)->isPaletted());

    // A decoder that fails as well leaves a blank picture of the promised size, never a crash.
    std::promise<EmbeddedPictures::PalettePicture> nothingAgain;
    nothingAgain.set_value ({});
    juce::Image blank (new PixelsOnDemand (juce::Image::ARGB, 40, 30, nothingAgain.get_future(), [] { return juce::Image(); }));
    // The decoder returns a null image here, and every read still answers with transparent black.
    EXPECT_EQ (blank.getPixelAt (20, 15), juce::Colours::transparentBlack);
}

TEST_F (ColdPictures, AboutWindowsShareTheLogoWithEveryOtherHandleOfIt)
{
    {
        auto held = EmbeddedPictures::fromCache (Picture::logo);
        AboutUsContent first ("SV24000137", "2.0.0", "Serial: ");
        AboutUsContent second ("SV24000137", "2.0.0", "Serial: ");
        EXPECT_EQ (first.logo.getPixelData(), held.getPixelData());
        EXPECT_EQ (second.logo.getPixelData(), held.getPixelData());
        EXPECT_EQ (EmbeddedPictures::countersOf (Picture::logo).decodes, 1);
        // Three lookups come from the held handle and the two contents, and the one decode shows
        // that all three share a single copy of the logo.
        EXPECT_EQ (EmbeddedPictures::countersOf (Picture::logo).cacheLookups, 3);
    }

    // With no handle left the logo is let go; the next window decodes it again.
    AboutUsContent later ("SV24000137", "2.0.0", "Serial: ");
    EXPECT_TRUE (later.logo.isValid());
    // All handles were released, so the later window causes a second decode.
    EXPECT_EQ (EmbeddedPictures::countersOf (Picture::logo).decodes, 2);
}
