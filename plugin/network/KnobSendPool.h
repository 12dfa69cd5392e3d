#pragma once

#include "platform/WakeSignal.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class KnobBatchProcessor;

/** The threads that send the knob requests of every KnobBatchProcessor in the process.

    Each sender is a lane: one worker at a time takes it up and sends its requests one after another, until
    nothing is pending and its last request is settled, then lets it go. So a sender never has two requests
    under way, and instances share at most maxWorkers threads (one per sender, up to that number), which
    sleep while nothing is pending. The pool lives while a sender does: the last one to go stops and joins
    its threads, so none is left running in a library the host is about to unload. */
class KnobSendPool
{
public:
    static constexpr int maxWorkers = 4;

    /** The process's pool (made when there is none), with the sender registered as a lane. Not on the
        audio thread: it may start a thread. */
    static std::shared_ptr<KnobSendPool> join (KnobBatchProcessor& sender);

    /** Takes the sender off the pool. A worker serving it is asked to stop (the sender's own stop flag,
        which its waits look at within a few tens of milliseconds) and is waited for; no wait depends on
        the network. */
    void leave (KnobBatchProcessor& sender);

    /** Wakes a worker to look for lanes with values pending. Any thread, the audio thread included. */
    void wake() noexcept { signal.raise(); }

    ~KnobSendPool();

private:
    struct Lane
    {
        KnobBatchProcessor* sender = nullptr;
        bool served = false; // a worker holds it
    };

    class Worker;

    KnobSendPool() = default;
    void add (KnobBatchProcessor& sender);
    void workerLoop (const std::atomic<bool>& exiting);
    KnobBatchProcessor* claimLane();
    void releaseLane (KnobBatchProcessor* sender);

    std::mutex lanesMutex;
    std::condition_variable laneReleased;
    std::vector<Lane> lanes;
    std::vector<std::unique_ptr<Worker>> workers;
    sva::platform::WakeSignal signal;
    std::atomic<bool> exiting { false };

    JUCE_DECLARE_NON_COPYABLE (KnobSendPool)
};
