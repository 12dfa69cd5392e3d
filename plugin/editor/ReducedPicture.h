#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace MVW
{

/** Draws a picture that is stored much larger than it is shown (a 5705-pixel-wide panel into 1140 pixels).
    The renderer's own filter samples a few source pixels for each one it draws, so thin lines and small print
    drop out; here the picture is first reduced to the drawn size in device pixels, each pixel the average of
    the source area it covers, and only that is drawn. The reduction is kept and made again only when the
    drawn size changes (another scale, another display), so painting stays cheap; every editor of the process
    that draws the same picture at the same size shares one (ReducedPictureCache). A picture shown at its own
    size or larger is drawn as it is. Plain image code: the same on every platform. Message thread only. */
class ReducedPicture
{
public:
    ReducedPicture() = default;
    explicit ReducedPicture (juce::Image picture);

    /** Takes another picture; the same picture again keeps the kept reduction. */
    void setSource (const juce::Image& picture);
    const juce::Image& getSource() const noexcept { return source; }

    /** Draws the whole picture stretched over the area (in the context's coordinates). */
    void draw (juce::Graphics& g, juce::Rectangle<float> area);

    /** The reduction the last draw used (null before the first, or when the picture was drawn as it is). */
    const juce::Image& getReduction() const noexcept { return reduced; }

    /** The picture at width by height, each pixel the average of the source area it covers (a box filter
        of the exact reduction). Neither size may exceed the picture's. */
    static juce::Image reduce (const juce::Image& picture, int width, int height);

private:
    juce::Image source;
    juce::Image reduced;
};

/** An image component whose picture is drawn through a ReducedPicture. */
class ReducedImageComponent : public juce::ImageComponent
{
public:
    ReducedImageComponent() = default;

    void paint (juce::Graphics& g) override;

private:
    ReducedPicture picture;
};

} // namespace MVW
