#include "plugin/editor/MessageWindowStyle.h"

namespace MessageWindowStyle
{

void closeEnclosingWindow (juce::Component& component)
{
    if (auto* window = component.findParentComponentOfClass<juce::DocumentWindow>())
        window->closeButtonPressed();
}

} // namespace MessageWindowStyle
