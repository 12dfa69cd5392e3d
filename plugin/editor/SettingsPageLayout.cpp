/*
 * Stacks a settings page's components in one column that fills the whole page.
 */
#include "plugin/editor/SettingsPageLayout.h"

namespace SettingsPageLayout
{

void layOutColumn (juce::Component& page, std::initializer_list<juce::Component*> items)
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;

    // Null items are skipped and the rest share the height equally, so three items get a third
    // each.
    for (auto* item : items)
        if (item != nullptr)
            column.items.add (juce::FlexItem (*item).withFlex (1.0f));

    column.performLayout (page.getLocalBounds());
}

} // namespace SettingsPageLayout
