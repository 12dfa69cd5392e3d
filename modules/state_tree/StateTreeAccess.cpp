#include "modules/state_tree/StateTreeAccess.h"
#include "modules/vocabulary/Identifiers.h"

#include <map>
#include <mutex>

namespace MVW
{

namespace
{
    // The mirrors of the process, one per tree object; an entry whose mirror is gone is replaced or removed.
    std::mutex registryLock;
    std::map<const juce::ValueTree*, std::weak_ptr<StateTreeAccess>>& registry()
    {
        static std::map<const juce::ValueTree*, std::weak_ptr<StateTreeAccess>> mirrors;
        return mirrors;
    }

    int indexOf (const juce::Identifier& property)
    {
        const auto& properties = StateTreeAccess::mirroredProperties();
        for (int i = 0; i < StateTreeAccess::numberOfMirroredProperties; ++i)
            if (properties[static_cast<size_t> (i)] == property)
                return i;
        return -1;
    }
} // namespace

const std::array<juce::Identifier, StateTreeAccess::numberOfMirroredProperties>& StateTreeAccess::mirroredProperties()
{
    static const std::array<juce::Identifier, numberOfMirroredProperties> properties {
        DEVICE_IP, SERIAL, DEVICE_NAME, HTTP_PORT, PLUGIN_INIT, SERVER, PLUGIN_COUNT
    };
    return properties;
}

std::shared_ptr<StateTreeAccess> StateTreeAccess::of (juce::ValueTree& state)
{
    const std::lock_guard<std::mutex> guard (registryLock);
    auto& entry = registry()[&state];
    if (auto existing = entry.lock())
        return existing;

    std::shared_ptr<StateTreeAccess> made (new StateTreeAccess (state));
    entry = made;
    return made;
}

StateTreeAccess::StateTreeAccess (juce::ValueTree& stateToFollow)
    : state (stateToFollow)
{
    refresh();
    state.addListener (this);
}

StateTreeAccess::~StateTreeAccess()
{
    state.removeListener (this);

    const std::lock_guard<std::mutex> guard (registryLock);
    // A new mirror of the same tree object may already have taken the entry.
    if (auto found = registry().find (&state); found != registry().end() && found->second.expired())
        registry().erase (found);
}

bool StateTreeAccess::onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

juce::var StateTreeAccess::read (const juce::Identifier& property) const
{
    const auto index = indexOf (property);
    jassert (index >= 0);
    if (index < 0)
        return {};

    const juce::SpinLock::ScopedLockType sl (lock);
    return values[static_cast<size_t> (index)];
}

juce::ValueTree StateTreeAccess::handle() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return current;
}

void StateTreeAccess::refresh()
{
    // Handles are copied, never moved or swapped: moving one touches the tree's shared listener bookkeeping.
    // The old handle is released outside the lock, as is every value replaced below.
    juce::ValueTree old;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        old = current;
        current = state;
    }

    for (int i = 0; i < numberOfMirroredProperties; ++i)
        copyProperty (i);
}

void StateTreeAccess::copyProperty (int index)
{
    const auto& property = mirroredProperties()[static_cast<size_t> (index)];

    if (property == PLUGIN_INIT)
        pluginInitFlag = static_cast<bool> (state.getProperty (PLUGIN_INIT));
    else if (property == HTTP_PORT)
        httpPortValue = static_cast<int> (state.getProperty (HTTP_PORT, 80));

    auto value = state.getProperty (property);
    juce::String ipText = property == DEVICE_IP ? value.toString() : juce::String();
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (values[static_cast<size_t> (index)], value);
        if (property == DEVICE_IP)
            deviceIpText.swapWith (ipText);
    }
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

void StateTreeAccess::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Device-list entries carry DEVICE_IP and SERIAL too; whatever node changed, the root's value is the one
    // copied.
    if (const auto index = indexOf (property); index >= 0)
        copyProperty (index);
}

void StateTreeAccess::valueTreeRedirected (juce::ValueTree&)
{
    refresh();
}

} // namespace MVW
