#pragma once

#include <juce_graphics/juce_graphics.h>

/** The pictures compiled into the plug-in, and the one place that turns their bytes into images.

    Decoding goes through JUCE's image cache, keyed by the address of the bytes, so a picture that is still
    cached is not decoded again. The counters tell lookups from real decodes; the tests and the benchmark read
    them. Message thread only, like all image handling of the editor. */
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

    /** The picture from the image cache, decoded only when the cache does not hold it. A picture that fails
        to decode is a null image. */
    juce::Image fromCache (Picture picture);

    /** The picture decoded straight from its bytes, bypassing the cache (the about window's logo). */
    juce::Image decodeUncached (Picture picture);

    struct Counters
    {
        int cacheLookups = 0;   // calls of fromCache
        int decodes = 0;        // real decodes, cached or not
    };

    Counters countersOf (Picture picture);
    void resetCounters();
} // namespace EmbeddedPictures
