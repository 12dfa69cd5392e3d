#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Ties a small desktop window (a message, a question, the about window) to the window of the editor that
    opened it, as desktop programs tie their dialogs: the window system keeps it above that window (and with
    it, e.g. when it is minimised) but not above other programs, and frames it as a dialog. Message thread
    only; a window or owner without a native window is left as it is. */
namespace DialogOwner
{
    /** Makes `dialog` (already on the desktop) a dialog of the top-level window that holds `owner`. */
    void attach (juce::Component& dialog, juce::Component* owner);

    /** The native top-level window that `dialog` is a dialog of, or 0 when it is none (for the tests). */
    juce::pointer_sized_int ownerOf (juce::Component& dialog);
} // namespace DialogOwner
