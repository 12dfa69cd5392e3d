// The worker threads that the processors of one process share: order and limits per handle, growth on
// demand, stopping one handle's jobs only, idle threads ending, and the last handle joining the rest.
#include "plugin/processor/ProcessorWorkers.h"
#include "tests/support/RuntimeThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using MVW::ProcessorWorkers;

namespace
{
    /** Threads of this process now; -1 where the system does not tell. */
    int countThreads()
    {
       #if JUCE_LINUX
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
       #else
        return -1;
       #endif
    }

    /** Waits, bounded, until the predicate holds; polls, so it needs no message thread. */
    bool waitUntil (const std::function<bool()>& predicate, int timeoutMs)
    {
        const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! predicate())
        {
            if (std::chrono::steady_clock::now() > giveUpAt)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }

    /** What every network wait asks: whether the code running here is asked to stop. */
    bool askedToStop() { return juce::Thread::currentThreadShouldExit(); }

    /** Jobs that wait until all of them have arrived (or a generous limit passes): they finish together
        only if they all run at the same time. */
    struct Rendezvous
    {
        explicit Rendezvous (int expected) : wanted (expected) {}

        std::function<void()> job()
        {
            return [this]
            {
                ++arrived;
                const int now = ++running;
                mostAtOnce = std::max (mostAtOnce.load(), now);
                waitUntil ([this] { return arrived.load() >= wanted || release.load() || askedToStop(); }, 20000);
                if (arrived.load() >= wanted)
                    ++met;
                --running;
                ++finished;
            };
        }

        const int wanted;
        std::atomic<int> arrived { 0 }, running { 0 }, met { 0 }, finished { 0 }, mostAtOnce { 0 };
        std::atomic<bool> release { false };
    };
} // namespace

TEST (ProcessorWorkers, OneAtATimeJobsRunInTheOrderAdded)
{
    ProcessorWorkers tasks (1);
    std::mutex mutex;
    std::vector<int> ran;
    std::atomic<int> running { 0 }, mostAtOnce { 0 };

    constexpr int numJobs = 40;
    for (int i = 0; i < numJobs; ++i)
        tasks.addJob ([&, i]
        {
            const int now = ++running;
            mostAtOnce = std::max (mostAtOnce.load(), now);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
            {
                const std::lock_guard<std::mutex> guard (mutex);
                ran.push_back (i);
            }
            --running;
        });

    ASSERT_TRUE (waitUntil ([&] { return tasks.getNumJobs() == 0; }, 20000));
    const std::lock_guard<std::mutex> guard (mutex);
    ASSERT_EQ (static_cast<int> (ran.size()), numJobs);
    for (int i = 0; i < numJobs; ++i)
        EXPECT_EQ (ran[static_cast<size_t> (i)], i);
    EXPECT_EQ (mostAtOnce.load(), 1);
}

TEST (ProcessorWorkers, AHandleRunsAtMostItsLimitAtOnce)
{
    // Five jobs waiting for each other under a limit of three: three run, two wait until released.
    ProcessorWorkers jobs (3);
    Rendezvous all (5);
    for (int i = 0; i < 5; ++i)
        jobs.addJob (all.job());

    ASSERT_TRUE (waitUntil ([&] { return all.arrived.load() == 3; }, 10000));
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (all.arrived.load(), 3);
    EXPECT_EQ (jobs.getNumJobs(), 5);

    all.release = true;
    ASSERT_TRUE (waitUntil ([&] { return jobs.getNumJobs() == 0; }, 20000));
    EXPECT_EQ (all.finished.load(), 5);
    EXPECT_EQ (all.mostAtOnce.load(), 3);
}

TEST (ProcessorWorkers, WaitingJobsOfManyHandlesNeverHoldUpEachOther)
{
    // Each instance's job waits (for a reply, for its back-off): with more of them than any fixed small set
    // of threads, every one still runs at once, since the set grows while all its workers are busy.
    constexpr int numHandles = 32;
    std::vector<std::unique_ptr<ProcessorWorkers>> handles;
    Rendezvous all (numHandles);
    for (int i = 0; i < numHandles; ++i)
    {
        handles.push_back (std::make_unique<ProcessorWorkers> (i % 2 == 0 ? 1 : 3));
        handles.back()->addJob (all.job());
    }

    ASSERT_TRUE (waitUntil ([&] { return all.finished.load() == numHandles; }, 30000));
    EXPECT_EQ (all.met.load(), numHandles);
    EXPECT_LE (ProcessorWorkers::getNumThreads(), ProcessorWorkers::maxThreads);
}

TEST (ProcessorWorkers, TheSetStopsGrowingAtItsBoundAndTheRestWait)
{
    ProcessorWorkers first (ProcessorWorkers::maxThreads + 8), second (1);
    Rendezvous blocked (ProcessorWorkers::maxThreads + 8);
    for (int i = 0; i < ProcessorWorkers::maxThreads + 8; ++i)
        first.addJob (blocked.job());

    std::atomic<bool> laterRan { false };
    second.addJob ([&] { laterRan = true; });

    ASSERT_TRUE (waitUntil ([&] { return blocked.arrived.load() == ProcessorWorkers::maxThreads; }, 20000));
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (ProcessorWorkers::getNumThreads(), ProcessorWorkers::maxThreads);
    EXPECT_EQ (blocked.arrived.load(), ProcessorWorkers::maxThreads);
    EXPECT_FALSE (laterRan.load());

    // Once the workers are free, everything queued runs.
    blocked.release = true;
    ASSERT_TRUE (waitUntil ([&] { return first.getNumJobs() == 0 && second.getNumJobs() == 0; }, 20000));
    EXPECT_EQ (blocked.finished.load(), ProcessorWorkers::maxThreads + 8);
    EXPECT_TRUE (laterRan.load());
}

TEST (ProcessorWorkers, StopEndsOnlyTheOwnJobsAndDropsTheQueuedOnes)
{
    for (const int limit : { 1, 3 })
    {
        SCOPED_TRACE (limit);
        ProcessorWorkers mine (limit), theirs (3);

        // A running job of each handle that lasts until it is asked to stop or a generous limit passes.
        std::atomic<int> mineStarted { 0 }, mineAsked { 0 };
        std::atomic<bool> theirsStarted { false }, theirsAsked { false }, releaseTheirs { false };
        for (int i = 0; i < limit; ++i)
            mine.addJob ([&]
            {
                ++mineStarted;
                waitUntil (askedToStop, 20000);
                if (askedToStop())
                    ++mineAsked;
            });
        theirs.addJob ([&]
        {
            theirsStarted = true;
            waitUntil ([&] { return askedToStop() || releaseTheirs.load(); }, 20000);
            theirsAsked = askedToStop();
        });
        ASSERT_TRUE (waitUntil ([&] { return mineStarted.load() == limit && theirsStarted.load(); }, 10000));

        // Queued behind the running ones: never run.
        std::atomic<int> droppedRan { 0 };
        for (int i = 0; i < 5; ++i)
            mine.addJob ([&] { ++droppedRan; });

        mine.stop();
        mine.addJob ([&] { ++droppedRan; }); // after stop(): refused
        mine.waitForStop();

        EXPECT_EQ (mineAsked.load(), limit);
        EXPECT_EQ (mine.getNumJobs(), 0);
        EXPECT_EQ (droppedRan.load(), 0);

        // The other handle's job was left alone and still runs; a job added now is not told to stop by the
        // request that ended the other handle's jobs.
        EXPECT_EQ (theirs.getNumJobs(), 1);
        releaseTheirs = true;
        ASSERT_TRUE (waitUntil ([&] { return theirs.getNumJobs() == 0; }, 10000));
        EXPECT_FALSE (theirsAsked.load());

        std::atomic<int> laterAsked { -1 };
        theirs.addJob ([&] { laterAsked = askedToStop() ? 1 : 0; });
        ASSERT_TRUE (waitUntil ([&] { return theirs.getNumJobs() == 0; }, 10000));
        EXPECT_EQ (laterAsked.load(), 0);
    }
}

TEST (ProcessorWorkers, IdleWorkersEndAndTheLastHandleJoinsTheRest)
{
    ASSERT_EQ (ProcessorWorkers::getNumThreads(), 0) << "a handle of an earlier test is still alive";
    sva::test::startRuntimeThreads();
    const int before = countThreads();
    {
        ProcessorWorkers first (3), second (1);
        EXPECT_EQ (ProcessorWorkers::getNumThreads(), 0); // made at the first job only

        Rendezvous all (4);
        for (int i = 0; i < 3; ++i)
            first.addJob (all.job());
        second.addJob (all.job());
        ASSERT_TRUE (waitUntil ([&] { return all.finished.load() == 4; }, 20000));
        EXPECT_EQ (all.met.load(), 4);
        EXPECT_GE (ProcessorWorkers::getNumThreads(), 4);

        // Nothing to do: the workers end by themselves after a while, although both handles live on.
        EXPECT_TRUE (waitUntil ([] { return ProcessorWorkers::getNumThreads() == 0; }, ProcessorWorkers::idleEndMs + 10000));
        if (before >= 0)
        {
            EXPECT_TRUE (waitUntil ([&] { return countThreads() <= before; }, 2000)) << countThreads() << " threads, " << before << " before";
        }

        // And they come back for the next job.
        std::atomic<bool> ran { false };
        second.addJob ([&] { ran = true; });
        EXPECT_TRUE (waitUntil ([&] { return ran.load(); }, 10000));

        // A job still running when the last handle goes: asked to stop and waited for.
        std::atomic<bool> longJobStarted { false }, longJobEnded { false };
        first.addJob ([&] { longJobStarted = true; waitUntil (askedToStop, 20000); longJobEnded = askedToStop(); });
        ASSERT_TRUE (waitUntil ([&] { return longJobStarted.load(); }, 10000));
        first.stop();
        first.waitForStop();
        EXPECT_TRUE (longJobEnded.load());
    }

    // Joined by the last handle's destructor; the system takes the (detached) threads away a moment later.
    EXPECT_EQ (ProcessorWorkers::getNumThreads(), 0);
    if (before >= 0)
    {
        EXPECT_TRUE (waitUntil ([&] { return countThreads() <= before; }, 2000)) << countThreads() << " threads, " << before << " before";
    }
}

#if JUCE_LINUX
TEST (ProcessorWorkers, WorkerThreadsCarryTheirName)
{
    ProcessorWorkers tasks (1);
    std::atomic<bool> done { false };
    juce::String name;
    tasks.addJob ([&]
    {
        name = juce::File ("/proc/thread-self/comm").loadFileAsString().trim();
        done = true;
    });
    ASSERT_TRUE (waitUntil ([&] { return done.load(); }, 10000));
    EXPECT_EQ (name, ProcessorWorkers::threadName);
}
#endif
