// The encodings are read from the raw embedded bytes: a replacement picture that decodes fine but is stored
// differently (a progressive JPEG, an RGBA filmstrip of ten times the size) fails here.
#include "PictureTable.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace sva::test
{
namespace
{

// Combines four bytes, most significant first, into the unsigned value PNG uses for chunk lengths
// and IHDR sizes. For example, 00 00 01 F4 gives 500. The caller must make sure four bytes can be
// read.
std::uint32_t bigEndian32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] << 24 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 8 | (std::uint32_t) p[3];
}

// Two-byte big-endian read used for JPEG segment lengths and frame sizes. FF FF gives 65535, so
// the result is never negative.
int bigEndian16 (const std::uint8_t* p)
{
    return p[0] << 8 | p[1];
}

// Holds the IHDR fields plus each chunk type seen. Because chunks is a set, a type that occurs
// several times is stored once, so a count on it is only 0 or 1.
struct PngHeader
{
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    std::set<std::string> chunks;
};

// Walks the chunk list up to IEND; empty when the bytes are not a well-formed PNG.
std::optional<PngHeader> readPng (const Picture& p)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (p.data);
    const auto size = (size_t) p.size;
    static const std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    // 33 bytes is the least that holds the 8-byte signature, a 12-byte chunk frame and the 13 IHDR
    // data bytes. It also keeps the signature comparison within the data.
    if (size < 33 || std::memcmp (bytes, signature, sizeof (signature)) != 0)
        return {};

    PngHeader header;
    size_t pos = 8;
    bool first = true;

    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence the 12. The
    // CRC is skipped, never checked.
    while (pos + 12 <= size)
    {
        const auto length = bigEndian32 (bytes + pos);
        const std::string type (reinterpret_cast<const char*> (bytes + pos + 4), 4);

        // Written as size - pos - 12 so that a huge length from corrupt bytes cannot overflow pos.
        // The loop condition keeps that subtraction from going below zero.
        if (length > size - pos - 12)
            return {};

        if (first)
        {
            // IHDR must come first; its colour type byte is the one the editor's decoder honours.
            if (type != "IHDR" || length != 13)
                return {};

            // Width and height start 8 bytes into the chunk, after the length and type. Bit depth
            // and colour type are the bytes at offsets 16 and 17.
            header.width = bigEndian32 (bytes + pos + 8);
            header.height = bigEndian32 (bytes + pos + 12);
            header.bitDepth = bytes[pos + 16];
            header.colourType = bytes[pos + 17];
            first = false;
        }

        header.chunks.insert (type);
        pos += 12 + length;

        // IEND must end the data exactly, so trailing bytes make the result empty. Running out of
        // bytes without reaching IEND falls through to the empty result too.
        if (type == "IEND")
            return pos == size ? std::optional<PngHeader> (header) : std::nullopt;
    }

    return {};
}

// frames counts the start-of-frame segments before the first scan. The other fields hold the last
// one seen.
struct JpegFrame
{
    int sofMarker = 0, precision = 0, width = 0, height = 0, components = 0, frames = 0;
};

// Walks the marker segments up to the first scan and reports the frame header(s) found there.
std::optional<JpegFrame> readJpeg (const Picture& p)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (p.data);
    const auto size = (size_t) p.size;

    // A JPEG opens with the SOI marker FF D8, which has no length field, so the walk starts at
    // offset 2.
    if (size < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
        return {};

    JpegFrame frame;
    size_t pos = 2;

    while (pos + 4 <= size)
    {
        if (bytes[pos] != 0xff)
            return {};

        const int marker = bytes[pos + 1];

        // An FF FF pair is a fill byte. Stepping one byte lets the next pass see FF followed by
        // the real marker code.
        if (marker == 0xff)
        {
            ++pos; // fill byte
            continue;
        }

        // The length counts its own two bytes but not the marker's two. That gives the minimum of
        // 2 and the step of 2 + length.
        const auto length = (size_t) bigEndian16 (bytes + pos + 2);

        if (length < 2 || pos + 2 + length > size)
            return {};

        // C0 to CF are start-of-frame markers except C4, C8 and CC. C0 is baseline and C2
        // progressive, which the background test tells apart.
        const auto isFrameHeader = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8
                                   && marker != 0xcc;

        if (isFrameHeader)
        {
            // Precision, height, width and the component count take 6 bytes after the length, so a
            // length below 8 would read past the segment.
            if (length < 8)
                return {};

            ++frame.frames;
            frame.sofMarker = marker;
            frame.precision = bytes[pos + 4];
            // The frame header stores height before width.
            frame.height = bigEndian16 (bytes + pos + 5);
            frame.width = bigEndian16 (bytes + pos + 7);
            frame.components = bytes[pos + 9];
        }

        // SOS (DA) ends the walk, because entropy-coded data follows it. Only frame headers before
        // the first scan are reported.
        if (marker == 0xda)
            return frame;

        pos += 2 + length;
    }

    return {};
}

TEST (PictureEncoding, EveryEmbeddedFileIsAKnownPicture)
{
    // The table must list exactly as many pictures as the build embedded, so an embedded file with
    // no table entry fails here.
    ASSERT_EQ (BinaryData::namedResourceListSize, (int) pictures().size());

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String original = BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[i]);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        // For an unknown name, picture() adds a failure and returns the first entry, so the
        // pointer and size checks below fail as well.
        const auto& known = picture (original.toRawUTF8());

        EXPECT_EQ (known.data, data) << original;
        EXPECT_EQ (known.size, size) << original;
        EXPECT_GT (size, 0) << original;
    }
}

TEST (PictureEncoding, PngPicturesHaveTheirColourTypeAndSize)
{
    for (const auto& p : pictures())
    {
        // Every non-JPEG encoding is a PNG. JPEGs are checked by the background test instead.
        if (p.encoding == Encoding::baselineJpeg)
            continue;

        SCOPED_TRACE (p.fileName);
        const auto png = readPng (p);
        ASSERT_TRUE (png.has_value()) << "not a well-formed PNG";

        EXPECT_EQ (png->width, (std::uint32_t) p.width);
        EXPECT_EQ (png->height, (std::uint32_t) p.height);
        EXPECT_EQ (png->bitDepth, 8);
        // Since chunks is a set, this only asks that at least one IDAT is present.
        EXPECT_EQ (png->chunks.count ("IDAT"), 1u);

        switch (p.encoding)
        {
            case Encoding::palettePngWithAlpha:
                EXPECT_EQ (png->colourType, 3);
                EXPECT_EQ (png->chunks.count ("PLTE"), 1u);
                EXPECT_EQ (png->chunks.count ("tRNS"), 1u) << "transparent ground needs a tRNS chunk";
                break;

            case Encoding::palettePngOpaque:
                EXPECT_EQ (png->colourType, 3);
                EXPECT_EQ (png->chunks.count ("PLTE"), 1u);
                EXPECT_EQ (png->chunks.count ("tRNS"), 0u) << "the screen picture must be opaque";
                break;

            case Encoding::rgbPng:
                EXPECT_EQ (png->colourType, 2);
                EXPECT_EQ (png->chunks.count ("tRNS"), 0u);
                break;

            case Encoding::rgbaPng:
                EXPECT_EQ (png->colourType, 6);
                break;

            // Already skipped above; it is listed so the switch names every enumerator.
            case Encoding::baselineJpeg:
                break;
        }
    }
}

TEST (PictureEncoding, BackgroundsAreBaselineEightBitColourJpegs)
{
    for (const auto& p : pictures())
    {
        if (p.encoding != Encoding::baselineJpeg)
            continue;

        SCOPED_TRACE (p.fileName);
        const auto jpeg = readJpeg (p);
        ASSERT_TRUE (jpeg.has_value()) << "not a well-formed JPEG";

        // Exactly one frame header may come before the scan.
        EXPECT_EQ (jpeg->frames, 1);
        EXPECT_EQ (jpeg->sofMarker, 0xc0) << "baseline DCT (SOF0) expected";
        EXPECT_EQ (jpeg->precision, 8);
        EXPECT_EQ (jpeg->components, 3);
        EXPECT_EQ (jpeg->width, p.width);
        EXPECT_EQ (jpeg->height, p.height);
    }
}

TEST (PictureEncoding, FilmstripStaysSmallEnoughToEmbed)
{
    // An RGBA filmstrip of this size would be well over ten megabytes; the palette keeps plug-ins lean.
    EXPECT_LT (picture ("knob_filmstrip.png").size, 4 * 1024 * 1024);
}

} // namespace
} // namespace sva::test
