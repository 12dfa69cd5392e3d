/*
 * Holds the message thread from another thread by trying its lock while a watchdog thread aborts
 * that try after giveUpAfterMs, or, with Wait::untilHeld, once the message loop has been told to
 * stop; the destructor releases the lock only if it was taken.
 */
#include "plugin/processor/MessageThreadAccess.h"

#include <chrono>
#include <thread>

namespace MVW
{

MessageThreadAccess::MessageThreadAccess (Wait wait)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    // With no message manager, or on the message thread itself, nothing is locked and exclusive
    // keeps its default of true.
    if (manager == nullptr || manager->isThisTheMessageThread())
        return;

    std::thread watchdog ([this, wait, manager]
    {
        std::unique_lock<std::mutex> guard (waitMutex);
        if (wait == Wait::atMostGiveUpTime)
        {
            if (! waitEnded.wait_for (guard, std::chrono::milliseconds (giveUpAfterMs), [this] { return decided; }))
                lock.abort();
            return;
        }

        // A loop that has been told to stop runs no message, ours included, and no posted call either.
        constexpr auto lookAgain = std::chrono::milliseconds (50);
        while (! waitEnded.wait_for (guard, lookAgain, [this] { return decided; }))
        {
            if (manager->hasStopMessageBeenSent())
            {
                lock.abort();
                return;
            }
        }
    });

    held = lock.tryEnter();
    exclusive = held;

    {
        const std::lock_guard<std::mutex> guard (waitMutex);
        // Set under the mutex so the watchdog cannot check decided and then miss this notify.
        decided = true;
    }
    waitEnded.notify_one();
    watchdog.join();
}

MessageThreadAccess::~MessageThreadAccess()
{
    if (held)
        lock.exit();
}

} // namespace MVW
