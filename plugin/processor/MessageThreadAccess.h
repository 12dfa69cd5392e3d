#pragma once

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <mutex>

namespace MVW
{

/** Hosts build, save, restore and destroy the plug-in on threads of their own, while the message thread works
    on the state tree (and runs the changes that the network jobs post to it). Made on another thread, this
    holds the message thread still until it goes out of scope; on the message thread itself, or before there
    is one, it does nothing.

    How long it waits is the caller's choice. Building and restoring give up after giveUpAfterMs rather than
    risk a deadlock with a message thread that is itself waiting for the host (the message manager's own lock
    waits without a time limit, so a watchdog aborts that wait). Destruction waits until it holds the thread:
    a posted call or listener still running there when the members go would use freed memory, and a busy or
    starved message thread is no reason to let it; it stops waiting only once the message loop has been told
    to stop, after which no posted call runs. */
class MessageThreadAccess
{
public:
    static constexpr int giveUpAfterMs = 2000;

    enum class Wait
    {
        atMostGiveUpTime,
        untilHeld
    };

    explicit MessageThreadAccess (Wait wait = Wait::atMostGiveUpTime);
    ~MessageThreadAccess();

    /** Whether the message thread is held (or this is the message thread, or there is none). */
    bool isExclusive() const noexcept { return exclusive; }

private:
    juce::MessageManager::Lock lock;
    bool held = false;
    bool exclusive = true;
    std::mutex waitMutex;
    std::condition_variable waitEnded;
    bool decided = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadAccess)
};

} // namespace MVW
