#include "modules/mvw_broadcast/StateTreeAccess.h"

#include <memory>

namespace MVW
{

StateTreeAccess::StateTreeAccess (juce::ValueTree& stateToUse, std::initializer_list<juce::Identifier> mirroredProperties)
    : state (stateToUse), mirrored (mirroredProperties)
{
    copyAll (state);
    state.addListener (this);
}

StateTreeAccess::~StateTreeAccess()
{
    state.removeListener (this);
}

bool StateTreeAccess::onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

juce::var StateTreeAccess::read (const juce::Identifier& property) const
{
    const juce::ScopedLock sl (lock);
    jassert (mirrored.contains (property));
    return values[property];
}

juce::ValueTree StateTreeAccess::handle() const
{
    const juce::ScopedLock sl (lock);
    return current;
}

void StateTreeAccess::publish (const juce::Identifier& property, const juce::var& value) const
{
    change ([property, value] (juce::ValueTree& root) { root.setProperty (property, value, nullptr); });
}

void StateTreeAccess::appendChildToRoot (const juce::ValueTree& child) const
{
    change ([child] (juce::ValueTree& root) { root.appendChild (child, nullptr); });
}

void StateTreeAccess::change (std::function<void (juce::ValueTree& root)> changeToMake) const
{
    if (onMessageThread())
    {
        if (auto tree = handle(); tree.isValid())
            changeToMake (tree);
        return;
    }

    // The posted call keeps its own handle, so the change lands even when the poster is gone by then. The
    // handle travels inside a shared pointer: moving a juce::ValueTree touches the tree's shared listener
    // bookkeeping, which the message thread may be changing right now, while copying one only counts a
    // reference. So the handle is copied once here and never moved.
    const auto current = handle();
    auto tree = std::make_shared<juce::ValueTree> (current);
    juce::MessageManager::callAsync ([tree = std::move (tree), changeToMake = std::move (changeToMake)]
    {
        if (tree->isValid())
            changeToMake (*tree);
    });
}

void StateTreeAccess::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (! mirrored.contains (property))
        return;

    const juce::ScopedLock sl (lock);
    // Only the root's properties are mirrored; device-list entries carry DEVICE_IP and SERIAL too.
    if (tree == current)
        values.set (property, tree.getProperty (property));
}

void StateTreeAccess::valueTreeRedirected (juce::ValueTree& tree)
{
    copyAll (tree);
}

void StateTreeAccess::copyAll (const juce::ValueTree& tree)
{
    const juce::ScopedLock sl (lock);
    current = tree;
    values.clear();
    for (const auto& property : mirrored)
        if (tree.hasProperty (property))
            values.set (property, tree.getProperty (property));
}

} // namespace MVW
