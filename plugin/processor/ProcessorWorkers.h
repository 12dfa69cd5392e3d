#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace MVW
{

/** One instance's share of the worker threads that every processor of this process uses for the network
    waits that must not block the message thread (reconnect jobs, port queries, checks of a silent unit).

    The set grows on demand: a job that finds every worker busy gets a new thread (up to maxThreads), so a
    job that waits for a reply or for its back-off never holds up another instance's job. A worker that has
    had nothing to do for idleEndMs ends, so an idle instance keeps none busy and none alive for long. The
    set is made at the first job and its threads end, joined and never killed, with the last handle.

    A handle removes only its own jobs and waits for its own running ones in full. A running job is asked to
    stop through its worker's thread (juce::Thread::threadShouldExit, which every network wait polls), so it
    ends promptly; the worker then ends too, since the request cannot be taken back. */
class ProcessorWorkers
{
public:
    static constexpr int maxThreads = 64;
    static constexpr int idleEndMs = 3000;
    /** The name every worker thread carries (as the system shows it). */
    static constexpr const char* threadName = "Processor work";

    /** How many of this handle's jobs may run at once; the others wait in the order they were added. */
    explicit ProcessorWorkers (int maxRunningAtOnce);
    ~ProcessorWorkers();

    /** Queues a job; dropped once stop() has been called. Any thread. */
    void addJob (std::function<void()> work);

    /** Jobs of this handle queued or running. */
    int getNumJobs() const;

    /** Drops this handle's queued jobs, asks its running ones to exit and takes no new one; returns at once. */
    void stop();

    /** Waits for this handle's running jobs to end, without a time limit (after stop()). */
    void waitForStop();

    /** Worker threads of the shared set that run now (0 when no instance has used it or all have gone). */
    static int getNumThreads();

    struct Lane;

private:
    std::shared_ptr<Lane> lane;

    JUCE_DECLARE_NON_COPYABLE (ProcessorWorkers)
};

} // namespace MVW
