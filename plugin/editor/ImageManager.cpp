/*
 * Gives each editor style the shared knob and button pictures, decoded once per process.
 */
#include "plugin/editor/ImageManager.h"
#include "plugin/editor/EmbeddedPictures.h"

using EmbeddedPictures::Picture;

// Each picture may be a null image if decoding failed.
ImageManager::ImageManager()
    : knobFilmstrip (std::make_unique<juce::Image> (EmbeddedPictures::fromCache (Picture::knobFilmstrip))),
      buttonImage (std::make_unique<juce::Image> (EmbeddedPictures::fromCache (Picture::button))),
      buttonDownImage (std::make_unique<juce::Image> (EmbeddedPictures::fromCache (Picture::buttonDown)))
{
}

ImageManager::~ImageManager() = default;
