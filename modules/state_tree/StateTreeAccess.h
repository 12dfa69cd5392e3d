#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace MVW
{

/** The one mirror of the state tree for threads that must not read the tree, and the way they change it.

    juce::ValueTree is not safe against a concurrent write, yet the host's audio thread (the parameter
    listener), the pool threads (reconnect, discovery and search jobs) and the HTTP client's callers read
    the tree's connection properties while the message thread writes the tree. Every user of one tree
    object (the processor, its broadcaster, device finder and HTTP client) shares one mirror of it (of()).
    It copies the root properties named by mirroredProperties() on every write (as the tree's listener, on
    the writing thread) and on every redirect (a preset load replaces the tree). Flags and numbers the
    audio thread reads are atomics; the rest sits under a spin lock that is held only to copy or swap a
    value, and a replaced value is released outside it, so a reader never waits for a free.

    Writes from other threads are posted to the message thread with their own handle of the tree, in the
    order in which they were posted. */
class StateTreeAccess : private juce::ValueTree::Listener
{
public:
    /** The mirror of this tree object (the processor's own, so that a redirect is seen), made by the first
        caller and shared until its last user lets go. Call on the message thread, or on a thread that holds
        it (building a processor); the users' destructors let go there too. */
    static std::shared_ptr<StateTreeAccess> of (juce::ValueTree& state);

    ~StateTreeAccess() override;

    /** The root properties that are mirrored: those that code off the message thread reads. */
    static constexpr int numberOfMirroredProperties = 7;
    static const std::array<juce::Identifier, numberOfMirroredProperties>& mirroredProperties();

    /** The latest value of a mirrored root property, from any thread; void when it is absent. */
    juce::var read (const juce::Identifier& property) const;

    /** PLUGIN_INIT as a truth value; for the audio thread. */
    bool pluginInit() const noexcept { return pluginInitFlag.load(); }

    /** HTTP_PORT as an integer, 80 when absent; for the audio thread. */
    int httpPort() const noexcept { return httpPortValue.load(); }

    /** Calls fn (deviceIp, httpPort) with the current copies while holding the lock, so that no string is
        copied, allocated or freed: for the audio thread. Keep fn short; it must not call back into this. */
    template <typename Fn>
    void withDeviceAddress (Fn&& fn) const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        fn (deviceIpText, httpPortValue.load());
    }

    /** Reads every mirrored property from the tree again. The tree tells its listeners of a change newest
        first, so a listener added before the mirror hears of a change first and calls this when it starts
        work that must see that change. Message thread. */
    void refresh();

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
    explicit StateTreeAccess (juce::ValueTree& state);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void copyProperty (int index);

    juce::ValueTree& state;
    std::atomic<bool> pluginInitFlag { false };
    std::atomic<int> httpPortValue { 80 };

    mutable juce::SpinLock lock; // guards the members below
    juce::ValueTree current;
    std::array<juce::var, numberOfMirroredProperties> values;
    juce::String deviceIpText;

    JUCE_DECLARE_NON_COPYABLE (StateTreeAccess)
};

} // namespace MVW
