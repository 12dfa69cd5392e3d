#include "plugin/processor/MessageThreadAccess.h"

#include <chrono>
#include <thread>

namespace MVW
{

MessageThreadAccess::MessageThreadAccess()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread())
        return;

    std::thread watchdog ([this]
    {
        std::unique_lock<std::mutex> guard (waitMutex);
        if (! waitEnded.wait_for (guard, std::chrono::milliseconds (giveUpAfterMs), [this] { return decided; }))
            lock.abort();
    });

    held = lock.tryEnter();
    exclusive = held;

    {
        const std::lock_guard<std::mutex> guard (waitMutex);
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
