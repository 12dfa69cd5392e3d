#include "plugin/editor/EmbeddedPictures.h"

#include <BinaryData.h>

#include <array>
#include <atomic>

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
    const auto bytes = bytesOf (picture);
    ++lookups[indexOf (picture)];

    // Same key as ImageCache::getFromMemory uses: a miss there means a decode.
    const auto key = static_cast<juce::int64> (reinterpret_cast<juce::pointer_sized_int> (bytes.data));
    if (juce::ImageCache::getFromHashCode (key).isNull())
        ++decodes[indexOf (picture)];

    return juce::ImageCache::getFromMemory (bytes.data, bytes.size);
}

juce::Image decodeUncached (Picture picture)
{
    const auto bytes = bytesOf (picture);
    ++decodes[indexOf (picture)];
    return juce::ImageFileFormat::loadFrom (bytes.data, static_cast<size_t> (bytes.size));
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
