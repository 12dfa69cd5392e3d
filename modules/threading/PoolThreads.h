#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace MVW
{

/** Ends every thread of a pool and waits for each without a time limit. The pool's own destructor gives a
    thread 500 ms to leave and then kills it, which a starved machine can make happen to an idle thread; once
    this has run, the destructor finds no thread left to stop.

    Call it after the pool's jobs have been removed and waited for, and add no job afterwards. It hands the
    pool one job per thread; each job holds its thread until all of them run, so that every thread gets one,
    then tells its own thread to leave its loop. Every wait here is for the pool's own threads to get through
    a job that does nothing, so none depends on the network or on another thread's work. */
inline void endPoolThreads (juce::ThreadPool& pool)
{
    struct Roll
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<juce::Thread*> threads;
        int wanted = 0;
    };

    auto roll = std::make_shared<Roll>();
    roll->wanted = pool.getNumThreads();

    for (int i = 0; i < roll->wanted; ++i)
    {
        pool.addJob ([roll]
        {
            auto* thread = juce::Thread::getCurrentThread();
            std::unique_lock<std::mutex> guard (roll->mutex);
            roll->threads.push_back (thread);
            roll->changed.notify_all();
            roll->changed.wait (guard, [&roll] { return static_cast<int> (roll->threads.size()) == roll->wanted; });

            // The pool's thread looks at this before it takes another job, and finds none waiting.
            if (thread != nullptr)
                thread->signalThreadShouldExit();
        });
    }

    std::vector<juce::Thread*> threads;
    {
        std::unique_lock<std::mutex> guard (roll->mutex);
        roll->changed.wait (guard, [&roll] { return static_cast<int> (roll->threads.size()) == roll->wanted; });
        threads = roll->threads;
    }

    for (auto* thread : threads)
        if (thread != nullptr)
            thread->waitForThreadToExit (-1);
}

} // namespace MVW
