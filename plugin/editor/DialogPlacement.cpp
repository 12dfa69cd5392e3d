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

void centreOver (juce::Component& window, juce::Component* anchor, int width, int height)
{
    if (anchor == nullptr || anchor->getScreenBounds().isEmpty())
    {
        const auto area = workAreaFor ({});
        window.setBounds (area.isEmpty() ? juce::Rectangle<int> (width, height) : centredOver (area, width, height, area));
        return;
    }

    const auto anchorArea = anchor->getScreenBounds();
    window.setBounds (centredOver (anchorArea, width, height, workAreaFor (anchorArea)));
}

void centreOver (juce::Component& window, juce::Component* anchor)
{
    centreOver (window, anchor, window.getWidth(), window.getHeight());
}

} // namespace DialogPlacement
