#include "plugin/editor/DialogPlacement.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace DialogPlacement
{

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

    return best != nullptr ? best->userArea : juce::Rectangle<int>();
}

juce::Rectangle<int> keptReachable (juce::Rectangle<int> bounds, juce::Rectangle<int> workArea)
{
    if (workArea.isEmpty())
        return bounds;

    auto x = juce::jmin (bounds.getX(), workArea.getRight() - bounds.getWidth());
    auto y = juce::jmin (bounds.getY(), workArea.getBottom() - bounds.getHeight());
    x = juce::jmax (x, workArea.getX());
    y = juce::jmax (y, workArea.getY());
    return bounds.withPosition (x, y);
}

juce::Rectangle<int> centredOver (juce::Rectangle<int> anchorOnScreen, int width, int height, juce::Rectangle<int> workArea)
{
    const auto centre = anchorOnScreen.getCentre();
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
        if (resizable == nullptr || ! resizable->isUsingNativeTitleBar())
            return {};

        if (auto* peer = window.getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                if (frame->getTop() > 0)
                    return *frame;

        return { 32, 4, 4, 4 };
    }
} // namespace

void centreOver (juce::Component& window, juce::Component* anchor, int width, int height)
{
    const auto frame = systemFrameOf (window);
    const bool hasAnchor = anchor != nullptr && ! anchor->getScreenBounds().isEmpty();
    const auto anchorArea = hasAnchor ? anchor->getScreenBounds() : juce::Rectangle<int>();
    const auto area = workAreaFor (anchorArea);

    if (area.isEmpty())
    {
        window.setSize (width, height);
        return;
    }

    window.setBounds (centredOver (hasAnchor ? anchorArea : area, width, height, frame.subtractedFrom (area)));
}

void centreOver (juce::Component& window, juce::Component* anchor)
{
    centreOver (window, anchor, window.getWidth(), window.getHeight());
}

} // namespace DialogPlacement
