#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** What a user does and sees on the X display the test runs on, through the server itself: keys and pointer
    by the XTEST extension (as a keyboard and a mouse would), pixels as the screen shows them, and the
    properties a window manager reads. A connection of its own, apart from the framework's; without X
    headers, so the framework's headers can be included beside it. */
namespace sva::test::xscreen
{
    /** Whether the display can be reached and has the XTEST extension. */
    bool available();

    /** Presses and releases a key by its X name ("Return", "Escape", "BackSpace", "a"), with Control held
        when asked. */
    void pressKey (const std::string& keyName, bool withControl = false);

    /** Types a text of letters, digits, blanks and full stops as a keyboard would (Shift for capitals). */
    void typeText (const std::string& text);

    void movePointer (int x, int y);
    void pointerButton (bool down);

    /** The screen's pixels in a rectangle, 0xRRGGBB each, row by row; empty when it cannot be read. */
    std::vector<uint32_t> pixels (int x, int y, int width, int height);

    /** The top-level window that WM_TRANSIENT_FOR of the given window names, or 0. */
    unsigned long transientFor (unsigned long window);

    /** Whether _NET_WM_STATE of the window holds the named state ("_NET_WM_STATE_ABOVE"). */
    bool hasWindowState (unsigned long window, const std::string& stateName);

    /** The functions field of the window's _MOTIF_WM_HINTS (bit 8 minimise, 16 maximise), or -1. */
    long motifFunctions (unsigned long window);

    /** Asks for a new size of the window from another client, as a window manager's own fit or its keyboard
        resize does (with a manager running, the request goes through it). */
    void resizeWindow (unsigned long window, int width, int height);

    /** The window that holds the given one directly below the root (a window manager's frame, or the window
        itself without one). */
    unsigned long topLevelOf (unsigned long window);
} // namespace sva::test::xscreen
