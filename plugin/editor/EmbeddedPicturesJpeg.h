#pragma once

#include <juce_graphics/juce_graphics.h>

namespace EmbeddedPictures
{

/** Decodes JPEG bytes into an RGB image whose pixels live in pages of their own (MVW::PagedImage), with
    the same pixel values as the framework's JPEG reader gives, but without its heap-allocated image: a panel
    of 17 MB decoded and let go again leaves nothing of it in the process. A null image for bytes that do not
    read as a whole JPEG; the caller then decodes them the usual way. */
juce::Image readJpeg (const void* data, size_t size);

} // namespace EmbeddedPictures
