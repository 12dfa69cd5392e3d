#include "plugin/network/KnobSendPool.h"
#include "plugin/network/KnobBatchProcessor.h"

#include <algorithm>
#include <thread>

/** A plain joined thread rather than a juce::Thread, which is detached and may still be ending when its
    wait returns: once the last sender has gone, none of these runs any more. */
class KnobSendPool::Worker
{
public:
    explicit Worker (KnobSendPool& pool)
        : thread ([&pool] {
              juce::Thread::setCurrentThreadName ("Knob sender");
              pool.workerLoop (pool.exiting);
          })
    {
    }

    ~Worker() { thread.join(); }

private:
    std::thread thread;
};

namespace
{
    std::mutex poolMutex;
    std::weak_ptr<KnobSendPool> currentPool; // guarded by poolMutex
}

std::shared_ptr<KnobSendPool> KnobSendPool::join (KnobBatchProcessor& sender)
{
    const std::lock_guard<std::mutex> guard (poolMutex);
    auto pool = currentPool.lock();

    if (pool == nullptr)
    {
        pool.reset (new KnobSendPool());
        currentPool = pool;
    }

    pool->add (sender);
    return pool;
}

void KnobSendPool::add (KnobBatchProcessor& sender)
{
    const std::lock_guard<std::mutex> guard (lanesMutex);
    lanes.push_back ({ &sender, false });

    if (workers.size() < lanes.size() && workers.size() < (size_t) maxWorkers)
        workers.push_back (std::make_unique<Worker> (*this));
}

void KnobSendPool::leave (KnobBatchProcessor& sender)
{
    std::unique_lock<std::mutex> guard (lanesMutex);
    const auto isThisLane = [&sender] (const Lane& lane) { return lane.sender == &sender; };

    // The sender's stop flag is up: a worker serving it lets it go within its next stop check.
    laneReleased.wait (guard, [&] {
        const auto lane = std::find_if (lanes.begin(), lanes.end(), isThisLane);
        return lane == lanes.end() || ! lane->served;
    });

    lanes.erase (std::remove_if (lanes.begin(), lanes.end(), isThisLane), lanes.end());
}

KnobSendPool::~KnobSendPool()
{
    // No sender is left, so no worker serves one: each is asleep or about to look for a lane.
    exiting = true;
    for (size_t i = 0; i < workers.size(); ++i)
        signal.raise();

    workers.clear(); // each joins its thread
}

void KnobSendPool::workerLoop (const std::atomic<bool>& stop)
{
    while (! stop)
    {
        signal.wait();

        // One raise may stand for several lanes, and a lane let go may have had values arrive meanwhile:
        // serve every lane that wants it before sleeping again.
        while (! stop)
        {
            auto* sender = claimLane();
            if (sender == nullptr)
                break;

            sender->serve ([&stop, sender] { return stop.load() || sender->isStopping(); });
            releaseLane (sender);
        }
    }
}

KnobBatchProcessor* KnobSendPool::claimLane()
{
    const std::lock_guard<std::mutex> guard (lanesMutex);

    for (auto& lane : lanes)
    {
        if (! lane.served && ! lane.sender->isStopping() && lane.sender->wantsService())
        {
            lane.served = true;
            return lane.sender;
        }
    }

    return nullptr;
}

void KnobSendPool::releaseLane (KnobBatchProcessor* sender)
{
    {
        const std::lock_guard<std::mutex> guard (lanesMutex);
        for (auto& lane : lanes)
            if (lane.sender == sender)
                lane.served = false;
    }

    laneReleased.notify_all();
}
