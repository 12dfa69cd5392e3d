#pragma once

#include <juce_core/juce_core.h>

namespace MVW
{

/** The worker threads that every broadcaster of this process shares (reading the pages of the units a
    search found, side by side; single exchanges run as jobs). The pool is made at the first use and ends
    with the last handle, so an instance that never needs it costs no thread, and none is left once every
    broadcaster is gone. */
class SharedWorkers
{
public:
    static constexpr int numThreads = 4;

    /** A job that knows which handle added it, so that one handle can remove its own jobs only. */
    class Job : public juce::ThreadPoolJob
    {
    public:
        Job (const juce::String& name, const void* ownerTag) : juce::ThreadPoolJob (name), owner (ownerTag) {}
        const void* const owner;
    };

    SharedWorkers();
    ~SharedWorkers();

    /** Queues a job; the pool deletes it when it has run (or drops it unrun at a removal). */
    void addJob (Job* job);

    /** Removes the jobs whose owner is the tag, asking running ones to exit and waiting at most timeoutMs
        for them. True when none is left running. */
    bool removeJobsOf (const void* ownerTag, int timeoutMs);

    /** How many pools exist in this process now (0 or 1). */
    static int getNumPools();

private:
    JUCE_DECLARE_NON_COPYABLE (SharedWorkers)
};

} // namespace MVW
