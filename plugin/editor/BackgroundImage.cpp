#include "plugin/editor/BackgroundImage.h"

namespace MVW
{

BackgroundImage::BackgroundImage (juce::Image& picture)
    : image (std::make_unique<juce::Image> (picture))
{
    setBufferedToImage (true);
}

BackgroundImage::~BackgroundImage() = default;

void BackgroundImage::paint (juce::Graphics& g)
{
    if (image == nullptr || image->isNull())
        return;

    reducedPicture.setSource (*image);
    reducedPicture.draw (g, getLocalBounds().toFloat());
}

void BackgroundImage::setImage (juce::Image picture)
{
    image = std::make_unique<juce::Image> (std::move (picture));

    // Drop the old rendering; the next paint renders the new picture into a fresh buffer.
    setBufferedToImage (false);
    setBufferedToImage (true);
    repaint();
}

} // namespace MVW
