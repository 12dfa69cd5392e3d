#include "plugin/editor/OverrideLED.h"

namespace MVW
{

OverrideLED::OverrideLED()
{
    setColour (ledColourId, juce::Colours::red);
    setSize (10, 10);
    setVisible (false);
}

void OverrideLED::paint (juce::Graphics& g)
{
    if (! isVisible())
        return;

    // The bounds reduced by half a pixel on every side, so the outline falls on pixel centres.
    const juce::Rectangle<float> mark (0.5f, 0.5f,
                                       juce::jmax (static_cast<float> (getWidth()) - 1.0f, 0.0f),
                                       juce::jmax (static_cast<float> (getHeight()) - 1.0f, 0.0f));

    g.setColour (findColour (ledColourId));
    g.fillRoundedRectangle (mark, 2.0f);

    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.drawRoundedRectangle (mark, 2.0f, 0.5f);
}

} // namespace MVW
