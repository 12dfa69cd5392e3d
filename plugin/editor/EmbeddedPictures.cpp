#include "plugin/editor/EmbeddedPictures.h"
#include "plugin/editor/EmbeddedPicturesJpeg.h"
#include "plugin/editor/EmbeddedPicturesPixels.h"

#include "platform/PageMemory.h"

#include <BinaryData.h>

#include <array>
#include <atomic>
#include <future>
#include <system_error>
#include <mutex>

namespace EmbeddedPictures
{

namespace
{
    struct Entry
    {
        const char* data;
        int size;
        const char* fileName;
    };

    // Indexed by Picture.
    const std::array<Entry, numPictures>& entries()
    {
        static const std::array<Entry, numPictures> table { {
            { BinaryData::knob_filmstrip_png,     BinaryData::knob_filmstrip_pngSize,     "knob_filmstrip.png" },
            { BinaryData::button_png,             BinaryData::button_pngSize,             "button.png" },
            { BinaryData::button_down_png,        BinaryData::button_down_pngSize,        "button_down.png" },
            { BinaryData::background_green_jpg,   BinaryData::background_green_jpgSize,   "background_green.jpg" },
            { BinaryData::background_blue_jpg,    BinaryData::background_blue_jpgSize,    "background_blue.jpg" },
            { BinaryData::screen_png,             BinaryData::screen_pngSize,             "screen.png" },
            { BinaryData::logo_png,               BinaryData::logo_pngSize,               "logo.png" },
            { BinaryData::menu_button_png,        BinaryData::menu_button_pngSize,        "menu_button.png" },
            { BinaryData::menu_button_down_png,   BinaryData::menu_button_down_pngSize,   "menu_button_down.png" },
        } };
        return table;
    }

    std::array<std::atomic<int>, numPictures> lookups {};
    std::array<std::atomic<int>, numPictures> decodes {};

    size_t indexOf (Picture picture) { return static_cast<size_t> (picture); }

    // Pictures whose decoded pixels take this much or more are held through PixelsOnDemand.
    constexpr size_t largePictureBytes = 1024 * 1024;

    /** The compressed bytes, read once for a decode, are not needed until the next one: their pages of the
        program file stop counting against the process until then. */
    void letCompressedBytesGo (Bytes bytes)
    {
        sva::platform::releaseReadOnlyPages (bytes.data, static_cast<size_t> (bytes.size));
    }

    juce::Image decodeCounted (Picture picture)
    {
        const auto bytes = bytesOf (picture);
        ++decodes[indexOf (picture)];

        // The panels straight into pages of their own; anything else, or a JPEG ours cannot read, the usual way.
        auto decoded = readJpeg (bytes.data, static_cast<size_t> (bytes.size));
        if (decoded.isNull())
            decoded = juce::ImageFileFormat::loadFrom (bytes.data, static_cast<size_t> (bytes.size));

        letCompressedBytesGo (bytes);
        return decoded;
    }

    /** The pixels of each picture that some image handle still holds. The registry holds none itself: an
        entry goes when its pixels are deleted, so the pictures no editor uses are let go at once. */
    class Registry : private juce::ImagePixelData::Listener
    {
    public:
        juce::Image find (Picture picture)
        {
            const std::lock_guard<std::mutex> guard (lock);
            auto* pixels = held[indexOf (picture)];

            // Pixels whose last handle is going right now do not count.
            if (pixels == nullptr || pixels->getReferenceCount() <= 0)
                return {};

            return juce::Image (pixels);
        }

        juce::Image add (Picture picture, juce::Image image)
        {
            if (image.isNull())
                return image;

            const std::lock_guard<std::mutex> guard (lock);
            auto* pixels = image.getPixelData();
            pixels->listeners.add (this);
            held[indexOf (picture)] = pixels;
            return image;
        }

    private:
        void imageDataChanged (juce::ImagePixelData*) override {}

        void imageDataBeingDeleted (juce::ImagePixelData* pixels) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            for (auto& slot : held)
                if (slot == pixels)
                    slot = nullptr;
        }

        std::mutex lock;
        std::array<juce::ImagePixelData*, numPictures> held {};
    };

    Registry& registry()
    {
        // Never deleted: pixel data that outlives every editor (a test's image) may still tell it it goes.
        static auto* instance = new Registry();
        return *instance;
    }

    size_t decodedBytesOf (const juce::Image& image)
    {
        if (image.isNull())
            return 0;
        return (size_t) juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).lineStride
             * (size_t) image.getHeight();
    }
} // namespace

Bytes bytesOf (Picture picture)
{
    const auto& entry = entries()[indexOf (picture)];
    return { entry.data, entry.size };
}

const char* fileNameOf (Picture picture)
{
    return entries()[indexOf (picture)].fileName;
}

juce::Image fromCache (Picture picture)
{
    ++lookups[indexOf (picture)];

    if (auto shared = registry().find (picture); shared.isValid())
        return shared;

    // A large palette PNG is read straight into its one-byte form, without the full-size pixels in between,
    // and on a thread of its own: the editor goes on building (and decoding its panel) meanwhile, and the
    // first read of the picture waits for the rest.
    const auto bytes = bytesOf (picture);
    const auto header = readPngHeader (bytes.data, (size_t) bytes.size);
    if (header.isPalette && ! header.isInterlaced && (size_t) header.width * (size_t) header.height * 3 >= largePictureBytes)
    {
        ++decodes[indexOf (picture)];
        auto read = [bytes]
        {
            PalettePicture result;
            readPalettePng (bytes.data, (size_t) bytes.size, result);
            letCompressedBytesGo (bytes);
            return result;
        };

        std::future<PalettePicture> reading;
        try
        {
            reading = std::async (std::launch::async, read);
        }
        catch (const std::system_error&)
        {
            // No thread to be had: the first read of the picture reads it then, on the thread that reads.
            reading = std::async (std::launch::deferred, read);
        }

        return registry().add (picture, juce::Image (new PixelsOnDemand (header.format, header.width, header.height,
                                                                         std::move (reading),
                                                                         [picture] { return decodeCounted (picture); })));
    }

    auto decoded = decodeCounted (picture);
    if (decodedBytesOf (decoded) < largePictureBytes)
        return registry().add (picture, decoded);

    return registry().add (picture, juce::Image (new PixelsOnDemand (decoded, [picture] { return decodeCounted (picture); })));
}

juce::Image decodeUncached (Picture picture)
{
    return decodeCounted (picture);
}

Counters countersOf (Picture picture)
{
    return { lookups[indexOf (picture)].load(), decodes[indexOf (picture)].load() };
}

void resetCounters()
{
    for (auto& counter : lookups) counter = 0;
    for (auto& counter : decodes) counter = 0;
}

} // namespace EmbeddedPictures
