#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Where the editor's windows open: dialogs and message windows over the editor that caused them, the
    editor window itself inside the screen that holds it. Message thread only. */
namespace DialogPlacement
{
    /** The component a dialog caused by `source` is centred over: the plug-in editor that holds it, else its
        top-level component, else the source itself. */
    juce::Component* anchorFor (juce::Component* source);

    /** The work area (the screen less task bars and docks) of the display that holds most of `area`, or of
        the main display when none does; an empty rectangle when there is no display at all. */
    juce::Rectangle<int> workAreaFor (juce::Rectangle<int> area);

    /** A rectangle of the given size whose centre is the anchor's centre, moved as little as needed to lie
        inside the work area (when it is larger, its top-left corner is kept inside). */
    juce::Rectangle<int> centredOver (juce::Rectangle<int> anchorOnScreen, int width, int height,
                                      juce::Rectangle<int> workArea);

    /** The part of an editor that its dialogs must leave visible, in screen coordinates: the panel's display
        window, where the link's status is read. Empty when the anchor shows none. */
    juce::Rectangle<int> areaToKeepClear (juce::Component* anchor);

    /** Bounds of the given size over the anchor that leave keepClear uncovered, the frame around them
        included: centred over the anchor when that leaves it clear, else below, above, left or right of the
        kept area, whichever first fits the work area whole; failing all, the place that covers least of it. */
    juce::Rectangle<int> placedClearOf (juce::Rectangle<int> anchorOnScreen, int width, int height,
                                        juce::Rectangle<int> keepClear, juce::Rectangle<int> workArea,
                                        juce::BorderSize<int> frame = {});

    /** Places a top-level window of the given size over the anchor (screen coordinates), inside the anchor's
        work area and clear of its areaToKeepClear; centred on the main display's work area when there is no
        anchor. */
    void centreOver (juce::Component& window, juce::Component* anchor, int width, int height);

    /** Places a top-level window over the anchor, keeping its current size. */
    void centreOver (juce::Component& window, juce::Component* anchor);

    /** Bounds for a top-level window that keep it reachable: the same size when it fits the work area, its
        top-left corner inside the work area and as much of it inside as its size allows. The title bar and
        the window's left edge thus stay on screen, and so does the corner handle whenever the window fits. */
    juce::Rectangle<int> keptReachable (juce::Rectangle<int> bounds, juce::Rectangle<int> workArea);
} // namespace DialogPlacement
