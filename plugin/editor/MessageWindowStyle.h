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

    /** Closes the window as its close button would when the key is Return or Escape, and tells whether it
        did (the window is then deleted). */
    bool closeOnReturnOrEscape (juce::DocumentWindow& window, const juce::KeyPress& key);

    /** Puts a message or about window (built off the desktop, with the system's title bar) on the desktop as
        a dialog of the editor that holds `anchor`: sized, placed near it and clear of its display window,
        shown painted whole, in front and with the keyboard focus. */
    void openAsDialogOf (juce::DocumentWindow& window, juce::Component* anchor, int width, int height);
} // namespace MessageWindowStyle
