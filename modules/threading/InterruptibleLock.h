#pragma once

#include <juce_core/juce_core.h>

#include <utility>

namespace MVW
{

/** Enters a critical section for the rest of a scope, waiting for it in 5 ms steps; the wait gives up as soon
    as the stop check says so. Searches take turns this way, and a waiting search still ends quickly when its
    owner is being destroyed. */
class InterruptibleLock
{
public:
    template <typename ShouldStop>
    InterruptibleLock (juce::CriticalSection& lockToEnter, ShouldStop&& shouldStop) : lock (lockToEnter)
    {
        while (! lock.tryEnter())
        {
            if (std::forward<ShouldStop> (shouldStop)())
                return;

            juce::Thread::sleep (5);
        }

        held = true;
    }

    ~InterruptibleLock()
    {
        if (held)
            lock.exit();
    }

    /** False when the wait gave up. */
    bool isHeld() const noexcept { return held; }

private:
    juce::CriticalSection& lock;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (InterruptibleLock)
};

} // namespace MVW
