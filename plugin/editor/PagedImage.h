#pragma once

#include <juce_graphics/juce_graphics.h>

namespace MVW
{

/** Images whose pixels live in pages of their own (sva::platform::PageBlock) instead of the heap: a large
    picture that an editor decodes or makes and lets go again gives its memory back to the system when it
    goes, where heap memory of that size would stay with the process. Otherwise they are ordinary software
    images: the same memory layout, and software code takes them as they are (they report the software
    image type). Worth it for large pictures only; a page block costs whole pages and two system calls. */
namespace PagedImage
{
    /** A new image of the format and size in pages of its own (cleared, as fresh pages always are). Falls
        back to an ordinary software image should the system refuse the pages. */
    juce::Image create (juce::Image::PixelFormat format, int width, int height);

    /** The picture itself when it already lives in pages of its own, or else a copy of it that does. */
    juce::Image copyOf (const juce::Image& picture);

    /** Whether the image's pixels live in pages of their own. */
    bool isPaged (const juce::Image& image);

    /** From this size of pixels on, a picture is worth its own pages: it can take huge pages, whose few
        faults cost less than the heap's reuse saves. Smaller pictures come and go in the heap, which keeps
        their memory for the next one rather than paying a fault per page for fresh memory each time. */
    inline constexpr size_t worthwhileBytes = 2 * 1024 * 1024;

    /** A new image as `create` makes it when its pixels take worthwhileBytes or more; an ordinary software
        image otherwise. */
    juce::Image createForSize (juce::Image::PixelFormat format, int width, int height, bool clear);
} // namespace PagedImage

} // namespace MVW
