/*
 * Works out where a small desktop window opens relative to the editor that asked for it.
 * centreOver finds the system frame the window will get, the usable area of the screen under the
 * anchor and the editor's visible readout to keep uncovered. It hands these to placedClearOf,
 * which tries fixed positions nearest first. keptReachable clamps a rectangle into the work area
 * so the window's top-left corner, and with it its title bar, stays on screen.
 */
#include "plugin/editor/DialogPlacement.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace DialogPlacement
{

// Returns the source itself when it is an editor, else the editor that encloses it, else its
// top-level component; null gives null.
juce::Component* anchorFor (juce::Component* source)
{
    if (source == nullptr)
        return nullptr;

    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (source))
        return editor;

    if (auto* editor = source->findParentComponentOfClass<juce::AudioProcessorEditor>())
        return editor;

    return source->getTopLevelComponent();
}

juce::Rectangle<int> workAreaFor (juce::Rectangle<int> area)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* best = nullptr;
    int bestOverlap = 0;

    for (const auto& display : displays.displays)
    {
        const auto overlap = display.totalArea.getIntersection (area);
        const int size = overlap.getWidth() * overlap.getHeight();
        // The comparison is strict, so on equal overlap the display listed first keeps the choice.
        // For example, an area lying 30 pixels on one screen and 70 on the next goes to the
        // second.
        if (best == nullptr || size > bestOverlap)
        {
            best = &display;
            bestOverlap = size;
        }
    }

    // An area off every screen (an editor not shown yet) belongs to the screen nearest its centre.
    if (bestOverlap == 0)
        best = displays.getDisplayForPoint (area.getCentre());

    if (best == nullptr)
        best = displays.getPrimaryDisplay();

    // An empty result means no display is known; centreOver then only sizes the window.
    return best != nullptr ? best->userArea : juce::Rectangle<int>();
}

juce::Rectangle<int> keptReachable (juce::Rectangle<int> bounds, juce::Rectangle<int> workArea)
{
    if (workArea.isEmpty())
        return bounds;

    // Example: work area (0,0,1920,1040) and bounds (1800,50,300,200) give x = min(1800, 1620) =
    // 1620 and y = 50.
    auto x = juce::jmin (bounds.getX(), workArea.getRight() - bounds.getWidth());
    auto y = juce::jmin (bounds.getY(), workArea.getBottom() - bounds.getHeight());
    // The left and top limits are applied last, so a window larger than the work area keeps its
    // top-left corner inside it and overhangs on the right or bottom.
    x = juce::jmax (x, workArea.getX());
    y = juce::jmax (y, workArea.getY());
    return bounds.withPosition (x, y);
}

juce::Rectangle<int> centredOver (juce::Rectangle<int> anchorOnScreen, int width, int height, juce::Rectangle<int> workArea)
{
    const auto centre = anchorOnScreen.getCentre();
    // Integer halves: a window 300 wide over a centre at x 500 starts at x 350.
    return keptReachable ({ centre.x - width / 2, centre.y - height / 2, width, height }, workArea);
}

namespace
{
    // A window whose title bar the system draws is placed by its inside: the frame around it (the title bar
    // above all) must fit into the work area too. Until the window manager has told its frame, a usual
    // one is assumed.
    juce::BorderSize<int> systemFrameOf (juce::Component& window)
    {
        auto* resizable = dynamic_cast<juce::ResizableWindow*> (&window);
        auto* ownPeer = window.getPeer();
        const bool framed = resizable != nullptr ? resizable->isUsingNativeTitleBar()
                                                 : ownPeer != nullptr && (ownPeer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0;
        if (! framed)
            return {};

        if (auto* peer = window.getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                if (frame->getTop() > 0)
                    return *frame;

        // BorderSize's order is top, left, bottom, right: 32 for a title bar and 4 for each other
        // edge.
        return { 32, 4, 4, 4 };
    }
} // namespace

juce::Rectangle<int> areaToKeepClear (juce::Component* anchor)
{
    if (anchor == nullptr)
        return {};

    // The editor's readout names itself; it is found wherever the editor nests it.
    std::function<juce::Component* (juce::Component&)> findReadout = [&findReadout] (juce::Component& parent) -> juce::Component*
    {
        // Searched depth first in child order; the first visible match wins.
        for (auto* child : parent.getChildren())
        {
            if (child->getName() == "linkStatus" && child->isVisible())
                return child;
            if (auto* found = findReadout (*child))
                return found;
        }
        return nullptr;
    };

    auto* readout = findReadout (*anchor);
    return readout != nullptr && readout->isShowing() ? readout->getScreenBounds() : juce::Rectangle<int>();
}

juce::Rectangle<int> placedClearOf (juce::Rectangle<int> anchorOnScreen, int width, int height,
                                    juce::Rectangle<int> keepClear, juce::Rectangle<int> workArea,
                                    juce::BorderSize<int> frame)
{
    const auto centred = centredOver (anchorOnScreen, width, height, workArea);
    if (keepClear.isEmpty())
        return centred;

    // Example for the second candidate: an editor bottom at 700 and a frame top of 32 give an
    // inside starting at 740, so the title bar starts 8 pixels below the editor.
    constexpr int gap = 8;
    const auto centre = anchorOnScreen.getCentre();
    const auto outer = [&frame] (juce::Rectangle<int> inner) { return frame.addedTo (inner); };
    const auto covered = [&] (juce::Rectangle<int> inner)
    {
        const auto overlap = outer (inner).getIntersection (keepClear);
        return overlap.getWidth() * overlap.getHeight();
    };

    // Nearest first: over the editor, then just outside it below or above, then beside the kept area.
    const juce::Rectangle<int> candidates[] = {
        centred,
        { centre.x - width / 2, anchorOnScreen.getBottom() + frame.getTop() + gap, width, height },
        { centre.x - width / 2, anchorOnScreen.getY() - height - frame.getBottom() - gap, width, height },
        { keepClear.getX() - width - frame.getRight() - gap, centre.y - height / 2, width, height },
        { keepClear.getRight() + frame.getLeft() + gap, centre.y - height / 2, width, height },
    };

    // An empty work area accepts any position.
    const auto fitsWhole = [&] (juce::Rectangle<int> inner) { return workArea.isEmpty() || workArea.contains (inner); };

    for (const auto& candidate : candidates)
        if (fitsWhole (candidate) && covered (candidate) == 0)
            return candidate;

    // Fallback: each candidate is clamped into reach, and the strict comparison keeps the earlier
    // candidate on ties, so the centred position stays unless another covers less.
    auto best = centred;
    for (const auto& candidate : candidates)
    {
        const auto reachable = keptReachable (candidate, workArea);
        if (covered (reachable) < covered (best))
            best = reachable;
    }
    return best;
}

void centreOver (juce::Component& window, juce::Component* anchor, int width, int height)
{
    const auto frame = systemFrameOf (window);
    // An anchor with empty screen bounds counts as none, and the window is centred on the work
    // area of the screen found for the point (0,0).
    const bool hasAnchor = anchor != nullptr && ! anchor->getScreenBounds().isEmpty();
    const auto anchorArea = hasAnchor ? anchor->getScreenBounds() : juce::Rectangle<int>();
    const auto area = workAreaFor (anchorArea);

    if (area.isEmpty())
    {
        window.setSize (width, height);
        return;
    }

    // The work area is shrunk by the frame, so the window's inside is placed while its frame stays
    // within the screen's usable area.
    window.setBounds (placedClearOf (hasAnchor ? anchorArea : area, width, height,
                                     hasAnchor ? areaToKeepClear (anchor) : juce::Rectangle<int>(),
                                     frame.subtractedFrom (area), frame));
}

void centreOver (juce::Component& window, juce::Component* anchor)
{
    // Keeps the window's current size.
    centreOver (window, anchor, window.getWidth(), window.getHeight());
}

} // namespace DialogPlacement
