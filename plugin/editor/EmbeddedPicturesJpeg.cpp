#include "plugin/editor/EmbeddedPicturesJpeg.h"
#include "plugin/editor/PagedImage.h"

#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>

namespace EmbeddedPictures
{

namespace
{
    struct ErrorJump
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    void onError (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<ErrorJump*> (info->err)->jump, 1);
    }

    void onMessage (j_common_ptr) {}
    // A warning (data cut short, damaged) counts: such a picture is not read as a whole.
    void onMessageLevel (j_common_ptr info, int level)
    {
        if (level < 0)
            ++info->err->num_warnings;
    }

    /** The libjpeg calls, apart from anything with a destructor: an error jumps back to the setjmp here, and
        everything it may have changed lives in `decoder` and `image`, outside this function. */
    bool readInto (jpeg_decompress_struct& decoder, ErrorJump& errors, const void* data, size_t size, juce::Image& image)
    {
        if (setjmp (errors.jump) != 0)
            return false;

        jpeg_mem_src (&decoder, static_cast<const unsigned char*> (data), (unsigned long) size);
        if (jpeg_read_header (&decoder, TRUE) != JPEG_HEADER_OK)
            return false;

        decoder.out_color_space = JCS_RGB;
        if (! jpeg_start_decompress (&decoder) || decoder.output_components != 3)
            return false;

        const auto width = (int) decoder.output_width;
        const auto height = (int) decoder.output_height;
        if (width <= 0 || height <= 0 || (juce::uint64) width * (juce::uint64) height > ((juce::uint64) 1 << 28))
            return false;

        image = MVW::PagedImage::create (juce::Image::RGB, width, height);

        // The pixels' place, taken before reading: nothing with a destructor may live across a libjpeg call.
        juce::uint8* firstLine = nullptr;
        int lineStride = 0, pixelStride = 0;
        {
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            firstLine = pixels.data;
            lineStride = pixels.lineStride;
            pixelStride = pixels.pixelStride;
        }

        // One scan line at a time into a line of libjpeg's own pool, then into the framework's pixel order.
        auto line = (*decoder.mem->alloc_sarray) (reinterpret_cast<j_common_ptr> (&decoder), JPOOL_IMAGE,
                                                 (JDIMENSION) width * 3, 1);

        for (int y = 0; y < height; ++y)
        {
            if (jpeg_read_scanlines (&decoder, line, 1) != 1)
                return false;

            const auto* in = line[0];
            auto* out = firstLine + (size_t) y * (size_t) lineStride;
            for (int x = 0; x < width; ++x, in += 3, out += pixelStride)
                reinterpret_cast<juce::PixelRGB*> (out)->setARGB (0xff, in[0], in[1], in[2]);
        }

        jpeg_finish_decompress (&decoder);
        return decoder.err->num_warnings == 0;
    }
} // namespace

juce::Image readJpeg (const void* data, size_t size)
{
    // Not a JPEG at all (its start-of-image mark): no decoder needed to say so.
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (bytes == nullptr || size < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
        return {};

    jpeg_decompress_struct decoder {};
    ErrorJump errors {};
    decoder.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.output_message = onMessage;
    errors.manager.emit_message = onMessageLevel;
    jpeg_create_decompress (&decoder);

    juce::Image image;
    const bool read = readInto (decoder, errors, data, size, image);
    jpeg_destroy_decompress (&decoder);
    return read ? image : juce::Image();
}

} // namespace EmbeddedPictures
