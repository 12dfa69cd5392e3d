#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

/** What the settings pages share: their colour and their one-column layout. */
namespace SettingsPageLayout
{
    /** Dark slate grey. */
    inline const juce::Colour pageColour { 0xff2f4f4f };

    /** Stacks the items top to bottom over the whole page, each taking an equal share of the height. */
    void layOutColumn (juce::Component& page, std::initializer_list<juce::Component*> items);
} // namespace SettingsPageLayout
