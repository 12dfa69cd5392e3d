/*
 * Gives images pixel storage in a PageBlock laid out as software images are, with lines padded to
 * four bytes. PagedPixelData owns the block and hands out bitmap views into it. create allocates a
 * block and falls back to a heap image if it comes back empty, copyOf copies rows into a new paged
 * image, createForSize chooses by the worthwhileBytes threshold, and isPaged recognises the type
 * by dynamic cast.
 */
#include "plugin/editor/PagedImage.h"

#include "platform/PageMemory.h"

#include <cstring>

namespace MVW::PagedImage
{

namespace
{
    int pixelStrideOf (juce::Image::PixelFormat format)
    {
        // Formats other than RGB and ARGB, such as single channel, count as one byte per pixel.
        return format == juce::Image::RGB ? 3 : format == juce::Image::ARGB ? 4 : 1;
    }

    int lineStrideOf (juce::Image::PixelFormat format, int width)
    {
        // The framework's own software images pad their lines to four bytes; the same here.
        return (pixelStrideOf (format) * juce::jmax (1, width) + 3) & ~3;
    }

    size_t bytesOf (juce::Image::PixelFormat format, int width, int height)
    {
        // ARGB 1024 by 512: 4096 bytes a line times 512 lines, exactly 2 MiB.
        return (size_t) lineStrideOf (format, width) * (size_t) juce::jmax (1, height);
    }

    class PagedPixelData : public juce::ImagePixelData
    {
    public:
        PagedPixelData (juce::Image::PixelFormat format, int w, int h, sva::platform::PageBlock block)
            : juce::ImagePixelData (format, w, h),
              pixelStride (pixelStrideOf (format)),
              lineStride (lineStrideOf (format, w)),
              pages (std::move (block))
        {
        }

        std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
        {
            // Listeners hear of a change before drawing starts, as drawing may write to the
            // pixels.
            sendDataChangeMessage();
            return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (this));
        }

        void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y,
                                   juce::Image::BitmapData::ReadWriteMode mode) override
        {
            // The view starts at pixel (x, y), and its size runs from there to the end of the last
            // line.
            const auto offset = (size_t) x * (size_t) pixelStride + (size_t) y * (size_t) lineStride;
            bitmap.data = pages.data() + offset;
            bitmap.size = (size_t) height * (size_t) lineStride - offset;
            bitmap.pixelFormat = pixelFormat;
            bitmap.lineStride = lineStride;
            bitmap.pixelStride = pixelStride;

            if (mode != juce::Image::BitmapData::readOnly)
                sendDataChangeMessage();
        }

        juce::ImagePixelData::Ptr clone() override
        {
            sva::platform::PageBlock copy (pages.size(), true);
            if (! copy.empty())
            {
                std::memcpy (copy.data(), pages.data(), pages.size());
                return *new PagedPixelData (pixelFormat, width, height, std::move (copy));
            }

            // No pages to be had: a heap copy (the same layout), never the original itself.
            juce::Image plain (pixelFormat, width, height, false, juce::SoftwareImageType());
            const juce::Image::BitmapData target (plain, juce::Image::BitmapData::writeOnly);
            // Rows are copied at the pixels' width only, since the heap image's own line padding
            // may differ.
            for (int row = 0; row < height; ++row)
                std::memcpy (target.getLinePointer (row), pages.data() + (size_t) row * (size_t) lineStride,
                             (size_t) pixelStride * (size_t) width);
            return plain.getPixelData();
        }

        // Plain memory in the software layout: software code takes these pictures without a copy.
        std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

    private:
        const int pixelStride, lineStride;
        sva::platform::PageBlock pages;

        JUCE_LEAK_DETECTOR (PagedPixelData)
    };
} // namespace

juce::Image create (juce::Image::PixelFormat format, int width, int height)
{
    sva::platform::PageBlock block (bytesOf (format, width, height), true);
    // The heap fallback is cleared too, so both paths give a cleared image.
    if (block.empty())
        return juce::Image (format, width, height, true, juce::SoftwareImageType());

    return juce::Image (*new PagedPixelData (format, width, height, std::move (block)));
}

juce::Image copyOf (const juce::Image& picture)
{
    // Null or already paged pictures are returned as they are, sharing their pixels rather than
    // copying them.
    if (picture.isNull() || isPaged (picture))
        return picture;

    auto copy = create (picture.getFormat(), picture.getWidth(), picture.getHeight());
    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (copy, juce::Image::BitmapData::writeOnly);
    // Each row copies pixel stride times width bytes; the line strides of source and copy may
    // differ, so rows go one at a time. When even the pixel strides differ, the result is a
    // software conversion and not paged.
    const auto rowBytes = (size_t) source.pixelStride * (size_t) picture.getWidth();

    // The pixel layouts agree (same format); only the lines' padding may differ.
    if (source.pixelStride != target.pixelStride)
        return juce::SoftwareImageType().convert (picture);

    for (int row = 0; row < picture.getHeight(); ++row)
        std::memcpy (target.getLinePointer (row), source.getLinePointer (row), rowBytes);

    return copy;
}

bool isPaged (const juce::Image& image)
{
    return dynamic_cast<PagedPixelData*> (image.getPixelData()) != nullptr;
}

juce::Image createForSize (juce::Image::PixelFormat format, int width, int height, bool clear)
{
    // The threshold is inclusive; `clear` matters only for the heap path, since paged images
    // always start cleared.
    if (bytesOf (format, width, height) >= worthwhileBytes)
        return create (format, width, height);

    return juce::Image (format, width, height, clear, juce::SoftwareImageType());
}

} // namespace MVW::PagedImage
