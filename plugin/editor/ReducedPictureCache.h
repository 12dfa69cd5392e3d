#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace MVW
{

/** Pictures made from other pictures for drawing (a panel averaged down to its drawn size), shared by every editor of the process that asks for the same one. The cache holds no
    made picture itself: an entry lasts exactly as long as someone holds the picture it made, so what no open
    editor draws any more is let go at once. While it lasts, an entry keeps its source picture. Message
    thread only, like all of the editor's image handling; guarded by a lock all the same. */
class ReducedPictureCache
{
public:
    using Maker = std::function<juce::Image()>;

    /** What a picture is made into; with the size, it tells two made pictures of one source apart. */
    enum class Kind
    {
        averaged    // the whole picture averaged down to width by height
    };

    /** The picture made from `source` as `kind` at width by height, made by `make` when nobody holds one. */
    static juce::Image get (const juce::Image& source, Kind kind, int width, int height, const Maker& make);

    /** How many made pictures are held by someone at the moment. */
    static int numHeld();
};

} // namespace MVW
