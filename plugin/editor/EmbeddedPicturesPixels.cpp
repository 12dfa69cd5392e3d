#include "plugin/editor/EmbeddedPicturesPixels.h"
#include "plugin/editor/PagedImage.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace EmbeddedPictures
{

namespace
{
    /** Every PixelsOnDemand alive, so that one delayed call can let the idle ones' pixels go. Never deleted:
        a picture that some static outlives the others with still leaves it at the very end. */
    struct Live
    {
        std::mutex lock;
        std::vector<PixelsOnDemand*> all;
    };

    Live& live()
    {
        static auto* instance = new Live();
        return *instance;
    }

    std::atomic<bool> sweepPending { false };

    void sweepIdle();

    void scheduleSweep()
    {
        // Without a message loop nothing lets go; the pixels then stay until the picture itself goes.
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || sweepPending.exchange (true))
            return;

        // Every half linger while pixels are held: each goes between one and one and a half lingers after its last read.
        juce::Timer::callAfterDelay ((int) PixelsOnDemand::lingerMilliseconds / 2, [] { sweepIdle(); });
    }

    void sweepIdle()
    {
        sweepPending = false;
        bool stillHeld = false;
        {
            const std::lock_guard<std::mutex> guard (live().lock);
            const auto now = juce::Time::getMillisecondCounter();
            for (auto* pixels : live().all)
                stillHeld = pixels->releaseIfIdle (now) || stillHeld;
        }

        if (stillHeld)
            scheduleSweep();
    }

    /** Keeps what a reader was given alive for as long as its BitmapData lives. */
    struct HeldPixels : juce::Image::BitmapData::BitmapDataReleaser
    {
        explicit HeldPixels (juce::Image imageToKeep) : image (std::move (imageToKeep)) {}
        juce::Image image;
    };

    struct ExpandedPixels : juce::Image::BitmapData::BitmapDataReleaser
    {
        explicit ExpandedPixels (size_t bytes) { block.allocate (bytes, false); }
        juce::HeapBlock<juce::uint8> block;
    };

    int strideOf (juce::Image::PixelFormat format)
    {
        return format == juce::Image::RGB ? 3 : format == juce::Image::ARGB ? 4 : 1;
    }

    juce::Image inSoftwareMemory (const juce::Image& picture)
    {
        return juce::SoftwareImageType().convert (picture);
    }
} // namespace

PixelsOnDemand::PixelsOnDemand (const juce::Image& picture, Decoder decoder)
    : juce::ImagePixelData (picture.getFormat(), picture.getWidth(), picture.getHeight()),
      decodeAgain (std::move (decoder)),
      pixelStride (strideOf (picture.getFormat()))
{
    const auto pixels = inSoftwareMemory (picture);

    // The one-byte copy serves every read; otherwise the decoded pixels are held while they are in use.
    if (! makePalette (pixels))
    {
        decoded = MVW::PagedImage::copyOf (pixels);
        lastRead = juce::Time::getMillisecondCounter();
    }

    {
        const std::lock_guard<std::mutex> guard (live().lock);
        live().all.push_back (this);
    }

    if (decoded.isValid())
        scheduleSweep();
}

PixelsOnDemand::PixelsOnDemand (juce::Image::PixelFormat format, int w, int h, std::future<PalettePicture> pending,
                                Decoder decoder)
    : juce::ImagePixelData (format, w, h),
      decodeAgain (std::move (decoder)),
      pixelStride (strideOf (format)),
      reading (std::move (pending))
{
    const std::lock_guard<std::mutex> guard (live().lock);
    live().all.push_back (this);
}

void PixelsOnDemand::finishReading()
{
    if (! reading.valid())
        return;

    auto picture = reading.get();
    if (picture.format == pixelFormat && picture.width == width && picture.height == height)
    {
        indices = std::move (picture.indices);
        palette = std::move (picture.palette);
        return;
    }

    // Not what the header promised: the picture is decoded the usual way on its first read.
    indices = {};
    palette = {};
}

PixelsOnDemand::~PixelsOnDemand()
{
    // First, so that a sweep running now finishes with this object before it goes.
    const std::lock_guard<std::mutex> guard (live().lock);
    auto& all = live().all;
    all.erase (std::remove (all.begin(), all.end(), this), all.end());
}

bool PixelsOnDemand::makePalette (const juce::Image& picture)
{
    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    const auto stride = (size_t) pixelStride;

    std::vector<juce::uint8> table;
    std::unordered_map<juce::uint32, juce::uint8> indexOf;

    // In pages of its own; a photograph gives up after its first few hundred pixels, having touched only those.
    sva::platform::PageBlock bytes ((size_t) width * (size_t) height);
    if (bytes.empty())
        return false;

    juce::uint32 previous = 0;
    juce::uint8 previousIndex = 0;
    bool havePrevious = false;

    for (int y = 0; y < height; ++y)
    {
        const auto* pixel = source.getLinePointer (y);
        auto* out = bytes.data() + (size_t) y * (size_t) width;

        for (int x = 0; x < width; ++x, pixel += stride)
        {
            juce::uint32 value = 0;
            std::memcpy (&value, pixel, stride);

            // Runs of one value (the transparent ground) need no lookup.
            if (! havePrevious || value != previous)
            {
                auto found = indexOf.find (value);
                if (found == indexOf.end())
                {
                    if (indexOf.size() == 256)
                        return false;

                    found = indexOf.emplace (value, (juce::uint8) indexOf.size()).first;
                    table.insert (table.end(), pixel, pixel + stride);
                }

                previous = value;
                previousIndex = found->second;
                havePrevious = true;
            }

            out[x] = previousIndex;
        }
    }

    indices = std::move (bytes);
    palette = std::move (table);
    return true;
}

juce::Image PixelsOnDemand::decodedPixels()
{
    if (decoded.isNull())
    {
        auto again = decodeAgain != nullptr ? MVW::PagedImage::copyOf (inSoftwareMemory (decodeAgain())) : juce::Image();

        // The bytes decoded once; should they not again, a blank picture of the same size keeps readers safe.
        if (again.getFormat() != pixelFormat || again.getWidth() != width || again.getHeight() != height)
            again = MVW::PagedImage::create (pixelFormat, width, height);

        decoded = again;
    }

    lastRead = juce::Time::getMillisecondCounter();
    return decoded;
}

void PixelsOnDemand::expandRegion (int x, int y, int w, int h, juce::uint8* target, int lineStride) const
{
    // The pixel size fixed per format: each pixel is then one move, not a call.
    switch (pixelStride)
    {
        case 4:  expandRows<4> (x, y, w, h, target, lineStride); break;
        case 3:  expandRows<3> (x, y, w, h, target, lineStride); break;
        default: expandRows<1> (x, y, w, h, target, lineStride); break;
    }
}

template <int stride>
void PixelsOnDemand::expandRows (int x, int y, int w, int h, juce::uint8* target, int lineStride) const
{
    for (int row = 0; row < h; ++row)
    {
        const auto* in = indices.data() + (size_t) (y + row) * (size_t) width + (size_t) x;
        auto* out = target + (size_t) row * (size_t) lineStride;

        for (int column = 0; column < w; ++column, out += stride)
            std::memcpy (out, palette.data() + (size_t) in[column] * (size_t) stride, (size_t) stride);
    }
}

void PixelsOnDemand::expandInto (juce::Image::BitmapData& bitmap, int x, int y) const
{
    const int lineStride = (pixelStride * juce::jmax (1, bitmap.width) + 3) & ~3;
    const auto bytes = (size_t) lineStride * (size_t) juce::jmax (1, bitmap.height);
    auto expanded = std::make_unique<ExpandedPixels> (bytes);
    expandRegion (x, y, bitmap.width, bitmap.height, expanded->block.get(), lineStride);

    bitmap.data = expanded->block.get();
    bitmap.size = bytes;
    bitmap.pixelFormat = pixelFormat;
    bitmap.lineStride = lineStride;
    bitmap.pixelStride = pixelStride;
    bitmap.dataReleaser = std::move (expanded);
}

void PixelsOnDemand::initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y,
                                           juce::Image::BitmapData::ReadWriteMode mode)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        finishReading();

        if (mode != juce::Image::BitmapData::readOnly)
        {
            // A written picture is no longer what its bytes decode to: its full pixels stay from now on.
            if (decoded.isNull() && ! indices.empty())
            {
                decoded = MVW::PagedImage::create (pixelFormat, width, height);
                const juce::Image::BitmapData whole (decoded, juce::Image::BitmapData::writeOnly);
                expandRegion (0, 0, width, height, whole.data, whole.lineStride);
            }

            written = true;
            indices = {};
            palette = {};
        }

        if (! indices.empty())
        {
            expandInto (bitmap, x, y);
            return;
        }

        auto pixels = decodedPixels();
        pixels.getPixelData()->initialiseBitmapData (bitmap, x, y, mode);
        bitmap.dataReleaser = std::make_unique<HeldPixels> (std::move (pixels));
    }

    if (mode != juce::Image::BitmapData::readOnly)
        sendDataChangeMessage();
    else
        scheduleSweep();
}

std::unique_ptr<juce::LowLevelGraphicsContext> PixelsOnDemand::createLowLevelContext()
{
    sendDataChangeMessage();
    return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (this));
}

juce::ImagePixelData::Ptr PixelsOnDemand::clone()
{
    // A copy is an ordinary image with the pixels as they are now.
    const juce::Image::BitmapData source (juce::Image (this), 0, 0, width, height);
    auto copy = MVW::PagedImage::createForSize (pixelFormat, width, height, false);
    juce::Image::BitmapData target (copy, juce::Image::BitmapData::writeOnly);

    for (int row = 0; row < height; ++row)
        std::memcpy (target.getLinePointer (row), source.getLinePointer (row), (size_t) (width * pixelStride));

    return copy.getPixelData();
}

std::unique_ptr<juce::ImageType> PixelsOnDemand::createType() const
{
    // Reads hand out plain memory, so software code takes the picture as it is.
    return std::make_unique<juce::SoftwareImageType>();
}

bool PixelsOnDemand::isPaletted()
{
    const std::lock_guard<std::mutex> guard (lock);
    finishReading();
    return ! indices.empty();
}

bool PixelsOnDemand::holdsDecodedPixels() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return decoded.isValid();
}

size_t PixelsOnDemand::bytesHeld()
{
    const std::lock_guard<std::mutex> guard (lock);
    finishReading();
    auto bytes = indices.size() + palette.size();
    if (decoded.isValid())
        bytes += (size_t) juce::Image::BitmapData (decoded, juce::Image::BitmapData::readOnly).lineStride * (size_t) height;
    return bytes;
}

bool PixelsOnDemand::releaseIfIdle (juce::uint32 now)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (decoded.isNull() || written)
        return false;

    if (now - lastRead >= lingerMilliseconds)
    {
        decoded = {};
        return false;
    }

    return true;
}

} // namespace EmbeddedPictures
