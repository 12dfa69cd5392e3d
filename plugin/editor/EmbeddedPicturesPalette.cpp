/*
 * Reads PNG bytes held in memory. readPngHeader walks the chunks before the pixel data to report
 * the size, whether the PNG is palette-based or interlaced, and whether a tRNS chunk makes it
 * ARGB. readPalettePng has libpng decode a non-interlaced palette PNG into one index byte per
 * pixel plus a 256-entry table in premultiplied ARGB or RGB. libpng errors longjmp back into
 * readInto, while readPalettePng creates and destroys the libpng structs around it and clears the
 * result on failure.
 */
#include "plugin/editor/EmbeddedPicturesPalette.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace EmbeddedPictures
{

namespace
{
    struct Source
    {
        const juce::uint8* data;
        size_t size;
        size_t position;
    };

    void readFromMemory (png_structp png, png_bytep target, png_size_t length)
    {
        auto* source = static_cast<Source*> (png_get_io_ptr (png));
        // position never exceeds size, so the subtraction cannot wrap; png_error ends in onError,
        // which jumps out.
        if (length > source->size - source->position)
            png_error (png, "read past the end");

        std::memcpy (target, source->data + source->position, length);
        source->position += length;
    }

    void onError (png_structp png, png_const_charp)
    {
        // The error pointer is the jmp_buf handed to png_create_read_struct, so control returns to
        // the setjmp in readInto and never to libpng.
        std::longjmp (*static_cast<std::jmp_buf*> (png_get_error_ptr (png)), 1);
    }

    void onWarning (png_structp, png_const_charp) {}

    /** The libpng calls, apart from anything with a destructor: an error jumps back to the setjmp here, and
        everything it may have changed lives in `result` and `source`, outside this function. */
    bool readInto (png_structp png, png_infop info, std::jmp_buf& jump, Source& source, PalettePicture& result)
    {
        // setjmp gives 0 on the first pass and 1 when onError jumps back mid-read.
        if (setjmp (jump) != 0)
            return false;

        png_set_read_fn (png, &source, readFromMemory);
        png_read_info (png, info);

        png_uint_32 width = 0, height = 0;
        int bitDepth = 0, colourType = 0, interlace = 0;
        png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

        // The pixel cap bounds the index block: 40000 by 30000 is 1.2 billion, above 2^30
        // (1073741824), and is refused.
        if (colourType != PNG_COLOR_TYPE_PALETTE || interlace != PNG_INTERLACE_NONE || bitDepth > 8
            || width == 0 || height == 0 || (juce::uint64) width * height > (juce::uint64) 1 << 30)
            return false;

        png_colorp entries = nullptr;
        int numEntries = 0;
        png_get_PLTE (png, info, &entries, &numEntries);

        png_bytep transparency = nullptr;
        png_color_16p transparentColour = nullptr;
        int numTransparent = 0;
        png_get_tRNS (png, info, &transparency, &numTransparent, &transparentColour);

        // As the framework's reader decides: a palette with transparency entries reads as ARGB.
        result.format = numTransparent != 0 ? juce::Image::ARGB : juce::Image::RGB;
        result.width = (int) width;
        result.height = (int) height;

        // Indices beyond the palette read as black, as libpng expands them (its palette is zero-filled).
        const auto stride = (size_t) result.pixelStride();
        result.palette.assign (256 * stride, 0);
        for (int i = 0; i < 256; ++i)
        {
            // Entries past the palette's count become black, so any byte index yields a valid
            // table entry.
            const auto entry = i < numEntries ? entries[i] : png_color { 0, 0, 0 };
            auto* target = result.palette.data() + (size_t) i * stride;

            if (result.format == juce::Image::ARGB)
            {
                // Entries without a transparency value are opaque. A red entry with alpha 0x80
                // premultiplies to red 0x80.
                const auto alpha = (juce::uint8) (transparency != nullptr && i < numTransparent ? transparency[i] : 0xff);
                juce::PixelARGB pixel;
                pixel.setARGB (alpha, entry.red, entry.green, entry.blue);
                pixel.premultiply();
                std::memcpy (target, &pixel, stride);
            }
            else
            {
                juce::PixelRGB pixel;
                pixel.setARGB (0, entry.red, entry.green, entry.blue);
                std::memcpy (target, &pixel, stride);
            }
        }

        // Packing widens 1-, 2- and 4-bit indices to one byte each, so every row read is exactly
        // width bytes.
        if (bitDepth < 8)
            png_set_packing (png);
        png_read_update_info (png, info);

        // An empty block ends the read as a failure.
        result.indices = sva::platform::PageBlock ((size_t) width * (size_t) height, true);
        if (result.indices.empty())
            return false;

        // Each row goes straight into its place in the index block; no intermediate row buffer is
        // used.
        for (png_uint_32 row = 0; row < height; ++row)
            png_read_row (png, result.indices.data() + (size_t) row * width, nullptr);

        png_read_end (png, nullptr);
        return true;
    }
} // namespace

PngHeader readPngHeader (const void* data, size_t size)
{
    PngHeader header;
    const auto* bytes = static_cast<const juce::uint8*> (data);
    // 33 bytes cover the 8-byte signature plus the whole IHDR chunk (4 length, 4 type, 13 data, 4
    // CRC).
    if (bytes == nullptr || size < 33 || png_sig_cmp (bytes, 0, 8) != 0 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
        return header;

    // Clamped so that a width above the int range does not turn negative.
    header.width = (int) juce::jmin ((juce::uint32) 0x7fffffff, juce::ByteOrder::bigEndianInt (bytes + 16));
    header.height = (int) juce::jmin ((juce::uint32) 0x7fffffff, juce::ByteOrder::bigEndianInt (bytes + 20));
    header.isPalette = bytes[25] == PNG_COLOR_TYPE_PALETTE;
    header.isInterlaced = bytes[28] != PNG_INTERLACE_NONE;

    // A tRNS chunk before the pixels makes the framework's reader give ARGB.
    bool transparency = false;
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence the step of
    // 12 + length.
    for (size_t at = 8; at + 8 <= size;)
    {
        const auto length = (size_t) juce::ByteOrder::bigEndianInt (bytes + at);
        const auto* type = bytes + at + 4;
        // Only chunks before the first pixel data count for the format.
        if (std::memcmp (type, "IDAT", 4) == 0 || std::memcmp (type, "IEND", 4) == 0)
            break;
        if (std::memcmp (type, "tRNS", 4) == 0 && length > 0)
            transparency = true;
        if (length > size - at - 12)
            break;
        at += 12 + length;
    }

    header.format = transparency ? juce::Image::ARGB : juce::Image::RGB;
    return header;
}

bool readPalettePng (const void* data, size_t size, PalettePicture& result)
{
    result = {};
    if (data == nullptr || size < 8 || png_sig_cmp (static_cast<png_const_bytep> (data), 0, 8) != 0)
        return false;

    std::jmp_buf jump;
    // The jmp_buf is the error pointer onError jumps through.
    auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &jump, onError, onWarning);
    if (png == nullptr)
        return false;

    auto* info = png_create_info_struct (png);
    Source source { static_cast<const juce::uint8*> (data), size, 0 };
    const bool read = info != nullptr && readInto (png, info, jump, source, result);
    // The info struct is handed over only when it was created.
    png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);

    if (! read)
        result = {};
    return read;
}

} // namespace EmbeddedPictures
