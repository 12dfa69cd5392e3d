#pragma once

#include "plugin/editor/ImageManager.h"

#include <array>

/** The Sollvara's pictures: the shared ones, the two front-panel backgrounds (slot 0 green, slot 1 blue) and
    the screen picture. A background is decoded the first time its style is asked for and kept from then on,
    so asking again never looks it up again. The editor makes one with std::make_shared and keeps
    plain pointers to its pictures, which stay valid as long as the manager lives. */
class SVAImageManager : public ImageManager
{
public:
    SVAImageManager();
    ~SVAImageManager() override;

    /** The green background. */
    juce::Image& getBackgroundImage() override;

    /** The screen picture whatever the index, or null when there is none. */
    juce::Image* getExtraImage (int index) override;

    /** The background of a style: true for green, false for blue. */
    juce::Image& getBackgroundForStyle (bool green);

    std::array<std::unique_ptr<juce::Image>, 2> backgrounds;
    juce::OwnedArray<juce::Image> extraImages;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SVAImageManager)
};
