#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace MVW
{

/** The small red mark in a knob's corner that says the unit's own front panel controls the parameter.
    10 by 10 pixels and hidden from construction. */
class OverrideLED : public juce::Component
{
public:
    enum ColourIds
    {
        ledColourId = 0x2000000
    };

    OverrideLED();

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverrideLED)
};

} // namespace MVW
