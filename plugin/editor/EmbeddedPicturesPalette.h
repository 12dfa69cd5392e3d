#pragma once

#include "platform/PageMemory.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace EmbeddedPictures
{

/** A picture read as one byte per pixel and a table of at most 256 pixel values, in the framework's own
    pixel layout (premultiplied ARGB, or RGB for a picture without transparency). */
struct PalettePicture
{
    juce::Image::PixelFormat format = juce::Image::UnknownFormat;
    int width = 0;
    int height = 0;
    sva::platform::PageBlock indices;   // width * height, row by row, in pages of its own (11 MB for the knob)
    std::vector<juce::uint8> palette;   // 256 entries of the format's pixel size

    int pixelStride() const { return format == juce::Image::ARGB ? 4 : 3; }
};

/** What a PNG's chunks before its pixels say: its size, and how the framework's reader gives it. */
struct PngHeader
{
    int width = 0;
    int height = 0;
    bool isPalette = false;
    bool isInterlaced = false;
    juce::Image::PixelFormat format = juce::Image::UnknownFormat;   // for a palette PNG
};

/** Reads the header of PNG bytes (no pixels); a zero size for anything that is not a PNG. */
PngHeader readPngHeader (const void* data, size_t size);

/** Reads a palette PNG (not interlaced) without expanding it: the pixel values are exactly those the
    framework's PNG reader gives, at a quarter of the memory and without its full-size intermediate buffer.
    Returns false for any other PNG, or bytes that do not read; the caller then decodes it the usual way. */
bool readPalettePng (const void* data, size_t size, PalettePicture& result);

} // namespace EmbeddedPictures
