// Pictures in pages of their own: the page blocks themselves, images whose pixels live in them, the JPEG
// reader that decodes the panels straight into them, and the compiled-in bytes let go after a decode.
#include "plugin/editor/EmbeddedPictures.h"
#include "plugin/editor/EmbeddedPicturesJpeg.h"
#include "plugin/editor/PagedImage.h"
#include "plugin/editor/ReducedPicture.h"
#include "platform/PageMemory.h"
#include "tests/editor_components/TestState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using EmbeddedPictures::Picture;
using sva::platform::PageBlock;

namespace
{
    /** The pixels that differ between two whole images, or -1 when their sizes differ. */
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        // Returning -1 for unequal sizes keeps a size mismatch distinct from a pixel-perfect zero.
        return a.getBounds() == b.getBounds() ? sva::test::differingPixels (a, b, a.getBounds()) : -1;
    }

    void paintSomething (juce::Image& image)
    {
        // An antialiased ellipse and a half-transparent line exercise edge blending in each pixel
        // format.
        juce::Graphics g (image);
        g.setColour (juce::Colours::orange);
        g.fillEllipse (image.getBounds().toFloat().reduced (3.0f));
        g.setColour (juce::Colours::navy.withAlpha (0.5f));
        g.drawLine (0.0f, 0.0f, (float) image.getWidth(), (float) image.getHeight(), 2.5f);
    }
} // namespace

TEST (PageBlock, IsZeroedWritableAtBothEndsAndMovesItsPages)
{
    // Sizes just below, at and just above 4096 bytes, plus 3 MiB, check that the first and last
    // bytes are usable whether or not the size fills its last page.
    for (const size_t size : { (size_t) 2, (size_t) 4095, (size_t) 4096, (size_t) 4097, (size_t) 3 << 20 })
    {
        SCOPED_TRACE (size);
        PageBlock block (size);
        ASSERT_FALSE (block.empty());
        ASSERT_EQ (block.size(), size);
        EXPECT_EQ (block.data()[0], 0);
        EXPECT_EQ (block.data()[size - 1], 0);
        block.data()[0] = 0x5a;
        block.data()[size - 1] = 0xa5;

        PageBlock moved (std::move (block));
        // A moved-from block is empty with null data, for both move construction and move
        // assignment.
        EXPECT_TRUE (block.empty());
        EXPECT_EQ (block.data(), nullptr);
        ASSERT_EQ (moved.size(), size);
        EXPECT_EQ (moved.data()[0], 0x5a);
        EXPECT_EQ (moved.data()[size - 1], 0xa5);

        PageBlock assigned (16);
        assigned = std::move (moved);
        EXPECT_TRUE (moved.empty());
        EXPECT_EQ (assigned.data()[size - 1], 0xa5);
    }

    EXPECT_TRUE (PageBlock (0).empty());
    EXPECT_TRUE (PageBlock().empty());
}

TEST (PageMemory, CompiledInBytesLetGoReadBackUnchangedAndStillDecode)
{
    for (auto picture : { Picture::backgroundGreen, Picture::logo, Picture::knobFilmstrip })
    {
        SCOPED_TRACE (EmbeddedPictures::fileNameOf (picture));
        const auto bytes = EmbeddedPictures::bytesOf (picture);
        const auto* start = static_cast<const juce::uint8*> (bytes.data);
        // The bytes are copied first so they can be compared once their pages have been released.
        const std::vector<juce::uint8> copy (start, start + bytes.size);

        sva::platform::releaseReadOnlyPages (bytes.data, (size_t) bytes.size);
        EXPECT_EQ (std::memcmp (copy.data(), bytes.data, copy.size()), 0);

        // A second time, and a range that starts and ends inside pages, leave them as they are too.
        sva::platform::releaseReadOnlyPages (start + 1001, (size_t) bytes.size - 2002);
        EXPECT_EQ (std::memcmp (copy.data(), bytes.data, copy.size()), 0);
    }

    // A null start must be accepted without effect.
    sva::platform::releaseReadOnlyPages (nullptr, 100);
    // Decoding after the release shows the compiled-in bytes remain readable.
    const auto logo = EmbeddedPictures::decodeUncached (Picture::logo);
    EXPECT_EQ (logo.getWidth(), 1200);
    EXPECT_EQ (logo.getHeight(), 300);
}

TEST (PagedImage, DrawsReadsAndCopiesLikeASoftwareImage)
{
    for (auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
    {
        SCOPED_TRACE ((int) format);
        auto paged = MVW::PagedImage::create (format, 301, 97);
        ASSERT_TRUE (MVW::PagedImage::isPaged (paged));
        ASSERT_EQ (paged.getFormat(), format);
        ASSERT_EQ (paged.getBounds(), juce::Rectangle<int> (0, 0, 301, 97));

        juce::Image plain (format, 301, 97, true, juce::SoftwareImageType());
        EXPECT_EQ (differingPixels (paged, plain), 0) << "a new picture is clear";

        paintSomething (paged);
        paintSomething (plain);
        EXPECT_EQ (differingPixels (paged, plain), 0);
        // Point (150, 48) lies on the line inside the ellipse, while (0, 96) is outside both, so
        // unequal pixels prove the painting took effect.
        EXPECT_NE (paged.getPixelAt (150, 48), plain.getPixelAt (0, 96)) << "something was painted";

        // Software code takes it without a copy.
        EXPECT_EQ (juce::SoftwareImageType().convert (paged).getPixelData(), paged.getPixelData());

        // A copy is its own picture with the same pixels, in pages again.
        auto copy = paged.createCopy();
        EXPECT_TRUE (MVW::PagedImage::isPaged (copy));
        EXPECT_EQ (differingPixels (copy, paged), 0);
        copy.clear (copy.getBounds());
        EXPECT_EQ (differingPixels (paged, plain), 0) << "clearing the copy changed the original";

        // A plain picture copied into pages, and a paged one taken as it is.
        const auto fromPlain = MVW::PagedImage::copyOf (plain);
        EXPECT_TRUE (MVW::PagedImage::isPaged (fromPlain));
        EXPECT_EQ (differingPixels (fromPlain, plain), 0);
        // copyOf hands back a paged image as it is, sharing its pixel data.
        EXPECT_EQ (MVW::PagedImage::copyOf (paged).getPixelData(), paged.getPixelData());
        EXPECT_FALSE (MVW::PagedImage::isPaged (plain));
    }

    EXPECT_TRUE (MVW::PagedImage::copyOf (juce::Image()).isNull());
}

TEST (PagedImage, OnlyLargePicturesAndReductionsTakePagesOfTheirOwn)
{
    // A 100 by 100 image stays an ordinary image, while 1000 by 600 gets its own pages.
    EXPECT_FALSE (MVW::PagedImage::isPaged (MVW::PagedImage::createForSize (juce::Image::ARGB, 100, 100, true)));
    EXPECT_TRUE (MVW::PagedImage::isPaged (MVW::PagedImage::createForSize (juce::Image::ARGB, 1000, 600, true)));

    juce::Image wide (juce::Image::RGB, 5000, 400, true, juce::SoftwareImageType());
    // Whether a reduction is paged depends on the reduced size, not on the source's size.
    EXPECT_TRUE (MVW::PagedImage::isPaged (MVW::ReducedPicture::reduce (wide, 2280, 400)));
    EXPECT_FALSE (MVW::PagedImage::isPaged (MVW::ReducedPicture::reduce (wide, 200, 16)));
}

TEST (EmbeddedJpeg, ReadsThePanelsExactlyAsTheFrameworksReaderDoesIntoPagesOfTheirOwn)
{
    for (auto picture : { Picture::backgroundGreen, Picture::backgroundBlue })
    {
        SCOPED_TRACE (EmbeddedPictures::fileNameOf (picture));
        const auto bytes = EmbeddedPictures::bytesOf (picture);
        const auto ours = EmbeddedPictures::readJpeg (bytes.data, (size_t) bytes.size);
        const auto frameworks = juce::ImageFileFormat::loadFrom (bytes.data, (size_t) bytes.size);

        ASSERT_TRUE (ours.isValid());
        ASSERT_TRUE (frameworks.isValid());
        EXPECT_TRUE (MVW::PagedImage::isPaged (ours));
        EXPECT_EQ (ours.getFormat(), frameworks.getFormat());
        // The pixels must match the framework's decoder exactly, not approximately.
        EXPECT_EQ (differingPixels (ours, frameworks), 0);
    }
}

TEST (EmbeddedJpeg, BytesThatAreNotAWholeJpegReadAsNothing)
{
    const auto panel = EmbeddedPictures::bytesOf (Picture::backgroundGreen);
    const auto* bytes = static_cast<const juce::uint8*> (panel.data);
    const auto size = (size_t) panel.size;
    const auto png = EmbeddedPictures::bytesOf (Picture::logo);

    struct Row { const char* what; const void* data; size_t size; };
    // Each row is too short, the wrong format or absent, and must yield a null image.
    const Row table[] = {
        { "cut in the middle of its pixels", bytes, size / 2 },
        { "cut just before its end mark", bytes, size - 2 },
        { "cut inside its header", bytes, 100 },
        { "its start mark alone", bytes, 3 },
        { "a PNG", png.data, (size_t) png.size },
        { "nothing", nullptr, 0 },
    };

    for (const auto& row : table)
        EXPECT_TRUE (EmbeddedPictures::readJpeg (row.data, row.size).isNull()) << row.what;

    // Damage inside the compressed pixels: read as nothing, or as a picture of the full size; never a crash.
    std::vector<juce::uint8> damaged (bytes, bytes + size);
    // 64 bytes starting a third of the way in are scrambled by * 7 + 13, wrapping within a byte.
    for (size_t at = size / 3; at < size / 3 + 64; ++at)
        damaged[at] = (juce::uint8) (damaged[at] * 7 + 13);
    const auto read = EmbeddedPictures::readJpeg (damaged.data(), damaged.size());
    if (read.isValid())
    {
        // A damaged read that still succeeds must keep the undamaged panel's full bounds.
        EXPECT_EQ (read.getBounds(), juce::Rectangle<int> (0, 0, 5705, 1042));
    }
}
