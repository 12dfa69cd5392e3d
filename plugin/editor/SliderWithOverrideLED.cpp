#include "plugin/editor/SliderWithOverrideLED.h"
#include "modules/vocabulary/Identifiers.h"

namespace MVW
{

namespace
{
    const juce::Identifier paramIdProperty ("id");
    const juce::Identifier paramNodeType ("PARAM");
}

SliderWithOverrideLED::SliderWithOverrideLED (juce::ValueTree& node)
    : paramNode (node),
      parameterId (node.getProperty (paramIdProperty).toString())
{
    addAndMakeVisible (slider);
    addAndMakeVisible (led);
    led.setVisible (false);

    paramNode.addListener (this);

    // A flag that is already set when the knob is built would otherwise stay unseen until it changes.
    showOverride (currentFlagOf (paramNode));
}

SliderWithOverrideLED::SliderWithOverrideLED (juce::ValueTree& node, juce::ValueTree& liveState)
    : SliderWithOverrideLED (node)
{
    liveStateTree = &liveState;
    liveStateTree->addListener (&replacementWatcher);
}

SliderWithOverrideLED::~SliderWithOverrideLED()
{
    if (liveStateTree != nullptr)
        liveStateTree->removeListener (&replacementWatcher);

    paramNode.removeListener (this);
}

void SliderWithOverrideLED::resized()
{
    const juce::MessageManagerLock lock;

    slider.setBounds (getLocalBounds());

    // A hidden mark keeps its bounds; it is placed when it shows.
    if (led.isVisible())
        led.setBounds (getWidth() - 12, getHeight() - 12, 10, 10);
}

void SliderWithOverrideLED::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != MANUAL_OVERRIDE)
        return;

    showOverride (static_cast<bool> (tree.getProperty (MANUAL_OVERRIDE, false)));
}

void SliderWithOverrideLED::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // The unit's first report for a knob appends the MANUAL_OVERRIDE child with its flag already set.
    if (parent == paramNode && child.hasType (MANUAL_OVERRIDE))
        showOverride (currentFlagOf (paramNode));
}

void SliderWithOverrideLED::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == paramNode && child.hasType (MANUAL_OVERRIDE))
        showOverride (currentFlagOf (paramNode));
}

void SliderWithOverrideLED::followParamNode (juce::ValueTree newParamNode)
{
    if (newParamNode == paramNode)
        return;

    paramNode.removeListener (this);
    paramNode = std::move (newParamNode);
    paramNode.addListener (this);

    showOverride (currentFlagOf (paramNode));
}

void SliderWithOverrideLED::TreeReplacementWatcher::valueTreeRedirected (juce::ValueTree& newTree)
{
    // A preset load gives every parameter a new PARAM node; the old one no longer hears the unit's reports.
    juce::ValueTree newNode;

    if (knob.parameterId.isNotEmpty())
        for (const auto& child : newTree)
            if (child.hasType (paramNodeType) && child.getProperty (paramIdProperty).toString() == knob.parameterId)
            {
                newNode = child;
                break;
            }

    knob.followParamNode (newNode);
}

bool SliderWithOverrideLED::currentFlagOf (const juce::ValueTree& node)
{
    return static_cast<bool> (node.getChildWithName (MANUAL_OVERRIDE).getProperty (MANUAL_OVERRIDE, false));
}

void SliderWithOverrideLED::showOverride (bool overridden)
{
    // The flag may be written on any thread; the component changes happen under the message manager's lock.
    {
        const juce::MessageManagerLock lock;
        if (! lock.lockWasGained())
            return;

        led.setVisible (overridden);
        led.repaint();
    }

    {
        const juce::MessageManagerLock lock;
        if (! lock.lockWasGained())
            return;

        slider.setEnabled (! overridden);
    }

    resized();
}

} // namespace MVW
