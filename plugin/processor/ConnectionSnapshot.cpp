/*
 * Keeps copies of five connection properties from the processor's state tree for threads that must
 * not read the tree. The two flags are stored in atomics directly. Each text is first read from
 * the tree and then swapped in under the spin lock, so the lock covers only the swap and the
 * getters' copies. The listener callbacks update one property at a time, while refresh reloads all
 * five on construction and after a redirect.
 */
#include "plugin/processor/ConnectionSnapshot.h"
#include "modules/vocabulary/Identifiers.h"

namespace MVW
{

ConnectionSnapshot::ConnectionSnapshot (juce::ValueTree& stateToFollow)
    : state (stateToFollow)
{
    // Reading before listening means the copies hold the tree's values before any change is heard.
    refresh();
    state.addListener (this);
}

ConnectionSnapshot::~ConnectionSnapshot()
{
    state.removeListener (this);
}

juce::String ConnectionSnapshot::deviceIp() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return deviceIpText;
}

juce::String ConnectionSnapshot::serial() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return serialText;
}

juce::String ConnectionSnapshot::deviceName() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return deviceNameText;
}

void ConnectionSnapshot::refresh()
{
    pluginInitFlag = static_cast<bool> (state.getProperty (PLUGIN_INIT));
    // An absent HTTP_PORT reads as 80, the same value the atomic starts with.
    httpPortValue = static_cast<int> (state.getProperty (HTTP_PORT, 80));
    copyText (deviceIpText, DEVICE_IP);
    copyText (serialText, SERIAL);
    copyText (deviceNameText, DEVICE_NAME);
}

void ConnectionSnapshot::copyText (juce::String& target, const juce::Identifier& property)
{
    auto text = state.getProperty (property).toString();

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        target.swapWith (text);
    }
    // The old text is released here, outside the lock, so that a reader never waits for a free.
}

void ConnectionSnapshot::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Device-list entries carry DEVICE_IP and SERIAL too; whatever node changed, the root's value is the
    // one copied.
    if (property == PLUGIN_INIT)
        pluginInitFlag = static_cast<bool> (state.getProperty (PLUGIN_INIT));
    else if (property == HTTP_PORT)
        httpPortValue = static_cast<int> (state.getProperty (HTTP_PORT, 80));
    else if (property == DEVICE_IP)
        copyText (deviceIpText, DEVICE_IP);
    else if (property == SERIAL)
        copyText (serialText, SERIAL);
    else if (property == DEVICE_NAME)
        copyText (deviceNameText, DEVICE_NAME);
}

void ConnectionSnapshot::valueTreeRedirected (juce::ValueTree&)
{
    refresh();
}

} // namespace MVW
