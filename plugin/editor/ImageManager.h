#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

/** Holds the pictures every editor style shares: the knob filmstrip and the two states of the image button.
    The constructor takes them from the process's shared pictures (EmbeddedPictures::fromCache), so a picture
    that another editor holds is not decoded again. A picture that fails to decode stays a null image. */
class ImageManager
{
public:
    ImageManager();
    virtual ~ImageManager();

    /** The default front-panel background. */
    virtual juce::Image& getBackgroundImage() = 0;

    /** An extra picture of the style, or null. */
    virtual juce::Image* getExtraImage (int index) = 0;

    std::unique_ptr<juce::Image> knobFilmstrip;
    std::unique_ptr<juce::Image> buttonImage;
    std::unique_ptr<juce::Image> buttonDownImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageManager)
};
