#pragma once

#include "tests/support/StateTreeTestProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace sva::test
{

/** A processor that only holds a parameter state shaped like the plug-in's: the six knob parameters with
    their PARAM nodes, under the state type "SVA". Enough for components that bind to the state tree, without
    the network side of the real processor. */
class KnobStateProcessor : public StateTreeTestProcessor
{
public:
    KnobStateProcessor() : StateTreeTestProcessor (makeLayout()) {}

    static constexpr const char* knobIds[] = { "2", "4", "6", "1", "3", "5" };

    juce::ValueTree paramNode (const juce::String& id)
    {
        return apvts.state.getChildWithProperty ("id", id);
    }

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        for (const auto* id : knobIds)
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                                     juce::NormalisableRange<float> (0.0f, 255.0f, 0.01f),
                                                                     0.0f));
        return layout;
    }
};

/** Renders a component the way it appears on screen, at scale 1. */
inline juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

inline bool isPureRed (juce::Colour c)
{
    return c.getAlpha() == 255 && c.getRed() == 255 && c.getGreen() == 0 && c.getBlue() == 0;
}

/** How many pixels of the area differ between two images (each read in its own memory layout). */
inline int differingPixels (const juce::Image& shown, const juce::Image& expected, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData a (shown, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const juce::Image::BitmapData b (expected, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    int differing = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            if (a.getPixelColour (x, y) != b.getPixelColour (x, y))
                ++differing;
    return differing;
}

/** Whether every pixel of an image is fully transparent (nothing was drawn). */
inline bool isFullyTransparent (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() != 0)
                return false;
    return true;
}

} // namespace sva::test
