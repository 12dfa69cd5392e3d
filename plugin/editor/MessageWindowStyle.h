#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the message and about windows share: their colours and how their button closes them. */
namespace MessageWindowStyle
{
    /** A dark green-blue: the contents' fill and the message window's background. */
    inline const juce::Colour panelColour { 0xff30514c };
    inline const juce::Colour textColour { 0xffffffff };   // opaque white

    /** Closes the nearest document window above the component as its title-bar button would, which deletes
        the window and the component with it: the caller must not touch itself afterwards. */
    void closeEnclosingWindow (juce::Component& component);
} // namespace MessageWindowStyle
