#pragma once

#include <juce_graphics/juce_graphics.h>

/** The pictures compiled into the plug-in, and the one place that turns their bytes into images.

    Each picture is decoded once per process and shared: every handle of it, in every editor, refers to the
    same pixels, and it is decoded again only after the last handle has gone. A large picture is held through
    PixelsOnDemand (a quarter of its size, or its decoded pixels only while they are read). The counters tell
    lookups from real decodes; the tests and the benchmark read them. Message thread only, like all image
    handling of the editor. */
namespace EmbeddedPictures
{
    enum class Picture
    {
        knobFilmstrip,
        button,
        buttonDown,
        backgroundGreen,
        backgroundBlue,
        screen,
        logo,
        menuButton,
        menuButtonDown
    };

    inline constexpr int numPictures = 9;

    struct Bytes
    {
        const void* data = nullptr;
        int size = 0;
    };

    /** The embedded bytes of a picture. */
    Bytes bytesOf (Picture picture);

    /** A short name for reports ("knob_filmstrip.png"). */
    const char* fileNameOf (Picture picture);

    /** The picture, shared with every other handle of it that is still held, decoded only when there is
        none. A picture that fails to decode is a null image. */
    juce::Image fromCache (Picture picture);

    /** The picture decoded straight from its bytes, not shared with anyone (a reference to compare with). */
    juce::Image decodeUncached (Picture picture);

    struct Counters
    {
        int cacheLookups = 0;   // calls of fromCache
        int decodes = 0;        // real decodes, cached or not
    };

    Counters countersOf (Picture picture);
    void resetCounters();
} // namespace EmbeddedPictures
