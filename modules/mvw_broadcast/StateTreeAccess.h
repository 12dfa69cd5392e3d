#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <initializer_list>

namespace MVW
{

/** Lets a network class that works on pool threads use the processor's state tree safely.

    juce::ValueTree is not safe against a concurrent write, and the message thread writes the tree while the
    discovery and search jobs run. So this keeps, under a lock, a copy of the tree handle and of the root
    properties that the owner reads from other threads; the copies follow every write and every redirect
    (a preset load replaces the tree) as the tree's listener. Writes from other threads are posted to the
    message thread with their own handle of the tree, in the order in which they were posted. */
class StateTreeAccess : private juce::ValueTree::Listener
{
public:
    /** Attaches to the tree object (the processor's own, so that a redirect is seen) and copies the named
        root properties. Construct and destroy on the message thread. */
    StateTreeAccess (juce::ValueTree& state, std::initializer_list<juce::Identifier> mirroredProperties);
    ~StateTreeAccess() override;

    /** The latest value of a mirrored root property, from any thread; void when it is absent. */
    juce::var read (const juce::Identifier& property) const;

    /** A handle of the tree as it is now, from any thread. */
    juce::ValueTree handle() const;

    /** Sets a root property: at once on the message thread, else posted there. A posted write lands on the
        tree that was current when it was posted, even when the poster is gone by then. */
    void publish (const juce::Identifier& property, const juce::var& value) const;

    /** Appends a node to the root's children, at once on the message thread, else posted like publish(). */
    void appendChildToRoot (const juce::ValueTree& child) const;

    /** Runs a change of the tree's root at once on the message thread, else posts it like publish(). The
        change is given the root and is not called when the tree is invalid. */
    void change (std::function<void (juce::ValueTree& root)> changeToMake) const;

    static bool onMessageThread();

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void copyAll (const juce::ValueTree& tree);

    juce::ValueTree& state;
    const juce::Array<juce::Identifier> mirrored;
    mutable juce::CriticalSection lock;
    juce::ValueTree current;
    juce::NamedValueSet values;

    JUCE_DECLARE_NON_COPYABLE (StateTreeAccess)
};

} // namespace MVW
