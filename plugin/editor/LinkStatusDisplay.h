#pragma once

#include "plugin/editor/LinkStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The link's status drawn over the panel's display window, like a readout of the unit's own screen: a
    coloured mark with the unit's serial number and address along the top while the unit's reports arrive;
    otherwise a dark veil over the screen with what happened in plain words. Clicks pass through it. */
class LinkStatusDisplay : public juce::Component
{
public:
    LinkStatusDisplay();

    void setStatus (const LinkStatus& newStatus);
    const LinkStatus& getStatus() const noexcept { return status; }

    void paint (juce::Graphics& g) override;

    /** Where paint puts things for the current status. */
    struct Layout
    {
        juce::Rectangle<float> mark;
        juce::Rectangle<int> unitRow;      ///< empty when the unit's row is not drawn
        juce::Rectangle<int> headlineRow;  ///< empty while live
        juce::Rectangle<int> detailArea;   ///< empty while live
        bool veiled = false;               ///< the dark veil over the screen
    };

    Layout getLayout() const;

    /** The mark's colour for a kind of status: green while live, amber while bound but not hearing the
        unit, red while no unit is bound. */
    static juce::Colour markColourFor (LinkStatus::Kind kind);

private:
    LinkStatus status;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkStatusDisplay)
};
