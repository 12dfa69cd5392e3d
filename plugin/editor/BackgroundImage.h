#pragma once

#include "plugin/editor/ReducedPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace MVW
{

/** Shows one front-panel background stretched over its bounds (never cropped or letter-boxed). It keeps its
    own handle to the picture, which shares the pixels with the image manager, and is buffered into an image
    so that the large picture is scaled only after a resize or a swap. The picture is several times larger
    than it is shown, so it is drawn averaged down (ReducedPicture) rather than sampled. */
class BackgroundImage : public juce::Component
{
public:
    explicit BackgroundImage (juce::Image& picture);
    ~BackgroundImage() override;

    void paint (juce::Graphics& g) override;

    /** Shows another picture (a style switch). */
    void setImage (juce::Image picture);

    std::unique_ptr<juce::Image> image;

private:
    ReducedPicture reducedPicture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundImage)
};

} // namespace MVW
