#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace MVW
{

/** Copies of the state tree's connection properties for threads that must not read the tree.

    juce::ValueTree is not safe against a concurrent write, yet the parameter listener runs on the host's
    audio thread and the reconnect work on pool threads while the message thread writes the tree. The copies
    follow every write of PLUGIN_INIT, DEVICE_IP, HTTP_PORT, SERIAL and DEVICE_NAME on the root (as the
    tree's listener, on the writing thread) and every redirect (a preset load replaces the tree). The flags
    are atomics; the texts sit under a spin lock that is held only to copy or swap them.

    Construct and destroy on the message thread, on the processor's own tree object so that a redirect is
    seen. */
class ConnectionSnapshot : private juce::ValueTree::Listener
{
public:
    explicit ConnectionSnapshot (juce::ValueTree& state);
    ~ConnectionSnapshot() override;

    /** PLUGIN_INIT as a truth value. */
    bool pluginInit() const noexcept { return pluginInitFlag.load(); }

    /** HTTP_PORT as an integer, 80 when absent. */
    int httpPort() const noexcept { return httpPortValue.load(); }

    juce::String deviceIp() const;
    juce::String serial() const;
    juce::String deviceName() const;

    /** Calls fn (deviceIp, httpPort) with the current copies while holding the lock, so that no string is
        copied, allocated or freed: for the audio thread. Keep fn short; it must not call back into this. */
    template <typename Fn>
    void withDeviceAddress (Fn&& fn) const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        fn (deviceIpText, httpPortValue.load());
    }

    /** Reads every copied property from the tree again. */
    void refresh();

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void copyText (juce::String& target, const juce::Identifier& property);

    juce::ValueTree& state;
    std::atomic<bool> pluginInitFlag { false };
    std::atomic<int> httpPortValue { 80 };

    mutable juce::SpinLock lock; // guards the texts
    juce::String deviceIpText, serialText, deviceNameText;

    JUCE_DECLARE_NON_COPYABLE (ConnectionSnapshot)
};

} // namespace MVW
