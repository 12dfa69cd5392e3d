#include "plugin/editor/SVAImageManager.h"
#include "plugin/editor/EmbeddedPictures.h"

using EmbeddedPictures::Picture;

SVAImageManager::SVAImageManager()
{
    extraImages.add (new juce::Image (EmbeddedPictures::fromCache (Picture::screen)));
}

SVAImageManager::~SVAImageManager()
{
    // Members go in reverse order anyway; spelled out because the order is relied on: the screen picture,
    // the blue slot, the green slot, then the base's pictures.
    extraImages.clear();
    backgrounds[1].reset();
    backgrounds[0].reset();
}

juce::Image& SVAImageManager::getBackgroundImage()
{
    return getBackgroundForStyle (true);
}

juce::Image* SVAImageManager::getExtraImage (int)
{
    return extraImages.isEmpty() ? nullptr : extraImages.getFirst();
}

juce::Image& SVAImageManager::getBackgroundForStyle (bool green)
{
    auto& slot = backgrounds[green ? 0 : 1];

    if (slot == nullptr)
        slot = std::make_unique<juce::Image> (
            EmbeddedPictures::fromCache (green ? Picture::backgroundGreen : Picture::backgroundBlue));

    return *slot;
}
