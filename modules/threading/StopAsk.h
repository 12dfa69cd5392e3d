#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The one question every long wait asks now and then: is the work it waits for asked to stop?

    Work runs either as a job of a thread pool (removing the job asks it to stop) or on a thread of its own
    (stopping the thread asks it); a pool's thread that is ended asks its job as well. Nobody asks the
    message thread or a thread that is not the framework's (a host's): there the answer is always no. */
namespace MVW::StopAsk
{
    using Check = std::function<bool()>;

    /** Whether the calling job or thread is asked to stop. */
    inline bool callerAskedToStop()
    {
        if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob(); job != nullptr && job->shouldExit())
            return true;

        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr && thread->threadShouldExit();
    }

    /** The same question about the calling job and thread, for a wait that asks it from other threads too.
        The caller's job and thread outlive the wait, which runs within the call that made the check. */
    inline Check checkForCaller()
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        auto* thread = juce::Thread::getCurrentThread();

        if (job == nullptr && thread == nullptr)
            return [] { return false; };

        return [job, thread]
        {
            return (job != nullptr && job->shouldExit()) || (thread != nullptr && thread->threadShouldExit());
        };
    }

    /** The caller's own check when it gives one, else checkForCaller(); never empty. */
    inline Check givenOrCaller (const Check& given)
    {
        return given ? given : checkForCaller();
    }
} // namespace MVW::StopAsk
