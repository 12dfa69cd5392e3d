#pragma once

#include "plugin/editor/EmbeddedPicturesPalette.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace EmbeddedPictures
{

/** The pixels of one large embedded picture, shared by every image handle of the process that shows it, at
    a cost that fits an editor that draws the picture much smaller than it is stored.

    A picture of at most 256 distinct pixel values (the knob filmstrip) is kept as one byte per pixel and a
    table of those values: a quarter of its decoded size. A reader gets exactly the decoded pixels of the
    area it asks for, expanded into a buffer that lives as long as its BitmapData; drawing one knob frame
    expands that frame alone. Any other picture (the JPEG panels) keeps its decoded pixels only while it is
    in use: they are let go once nobody has read them for a little while (lingerMilliseconds) and decoded
    again on the next read. Writing to the picture keeps its full pixels for good.

    Image handles may be copied and dropped on any thread; reading runs on the message thread, like all of the
    editor's image handling, and is guarded by a lock all the same. */
class PixelsOnDemand : public juce::ImagePixelData
{
public:
    using Decoder = std::function<juce::Image()>;

    /** Takes a picture just decoded (not null) and the way to decode it again. */
    PixelsOnDemand (const juce::Image& decoded, Decoder decodeAgain);

    /** Takes a picture of the format and size that is still being read as one byte per pixel on another
        thread; the first read waits for it. Should it not read as promised, `decodeAgain` decodes it. */
    PixelsOnDemand (juce::Image::PixelFormat format, int width, int height, std::future<PalettePicture> reading,
                    Decoder decodeAgain);
    ~PixelsOnDemand() override;

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override;
    void initialiseBitmapData (juce::Image::BitmapData&, int x, int y, juce::Image::BitmapData::ReadWriteMode) override;
    juce::ImagePixelData::Ptr clone() override;
    std::unique_ptr<juce::ImageType> createType() const override;

    /** Whether the picture is kept as one byte per pixel. */
    bool isPaletted();

    /** Whether the full decoded pixels are held at the moment. */
    bool holdsDecodedPixels() const;

    /** The bytes this object holds for the picture now (the one-byte copy, the table and any decoded pixels). */
    size_t bytesHeld();

    /** Lets the decoded pixels go when they were last read at least lingerMilliseconds before `now` (in
        milliseconds of juce::Time::getMillisecondCounter). Returns whether decoded pixels are still held. */
    bool releaseIfIdle (juce::uint32 now);

    static constexpr juce::uint32 lingerMilliseconds = 400;

private:
    bool makePalette (const juce::Image& decoded);
    void finishReading();
    juce::Image decodedPixels();
    void expandRegion (int x, int y, int w, int h, juce::uint8* target, int lineStride) const;
    template <int stride>
    void expandRows (int x, int y, int w, int h, juce::uint8* target, int lineStride) const;
    void expandInto (juce::Image::BitmapData& bitmap, int x, int y) const;

    mutable std::mutex lock;
    const Decoder decodeAgain;
    const int pixelStride;

    // One byte per pixel into the table of the distinct pixel values (each pixelStride bytes), when the
    // picture has few enough of them.
    sva::platform::PageBlock indices;
    std::vector<juce::uint8> palette;
    std::future<PalettePicture> reading;

    juce::Image decoded;   // the full pixels, while they are held
    juce::uint32 lastRead = 0;
    bool written = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelsOnDemand)
};

} // namespace EmbeddedPictures
