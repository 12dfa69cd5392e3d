/*
 * Runs each check on a thread of its own and gives every start a ticket, counted per kind in the
 * shared state. Starting or superseding a kind asks that kind's older threads to exit. A finished
 * check posts its outcome to the message thread, where it is called with whether its ticket is
 * still the latest. The shared state is held through a shared_ptr, so a posted outcome can still
 * read it after this object is gone. requestStop silences every outcome, and the destructor waits
 * for every thread without a limit.
 */
#include "plugin/processor/SupersedingTasks.h"

#include <algorithm>

namespace MVW
{

class SupersedingTasks::CheckThread : public juce::Thread
{
public:
    CheckThread (Kind kindToRun, juce::uint64 ticketToRun, std::shared_ptr<Shared> sharedState, Work workToRun)
        : juce::Thread (kindToRun == Kind::bind ? "bind check" : "restore check"),
          kind (kindToRun), ticket (ticketToRun), shared (std::move (sharedState)), work (std::move (workToRun))
    {
    }

    ~CheckThread() override
    {
        // A limit of -1 waits for run() to return, however long the work takes, before the members
        // it uses are destroyed.
        stopThread (-1);
    }

    void run() override
    {
        // The network waits inside ask this thread whether to stop (StopAsk).
        auto outcome = work();
        // An empty outcome, or a stop already asked for, posts nothing to the message thread.
        if (outcome == nullptr || shared->stopped.load())
            return;

        juce::MessageManager::callAsync ([shared = shared, kind = kind, ticket = ticket, outcome = std::move (outcome)]
        {
            // Checked again on the message thread, because requestStop may come after the post but
            // before the call.
            if (! shared->stopped.load())
                outcome (shared->latest[indexOf (kind)].load() == ticket);
        });
    }

    const Kind kind;
    const juce::uint64 ticket;

private:
    std::shared_ptr<Shared> shared;
    Work work;
};

SupersedingTasks::SupersedingTasks() = default;

SupersedingTasks::~SupersedingTasks()
{
    requestStop();
    waitForStop (-1);
}

void SupersedingTasks::start (Kind kind, Work work)
{
    const juce::ScopedLock sl (lock);
    if (shared->stopped.load())
        return;

    // Checks that have ended go now, so the list never grows beyond what runs.
    checks.erase (std::remove_if (checks.begin(), checks.end(), [] (const auto& check) { return ! check->isThreadRunning(); }),
                  checks.end());

    // The first bind check gets ticket 1 and the second gets 2. Thread 1 is then signalled, and
    // its outcome is called with false.
    const auto ticket = ++shared->latest[indexOf (kind)];
    signalOlder (kind, ticket);

    checks.push_back (std::make_unique<CheckThread> (kind, ticket, shared, std::move (work)));
    checks.back()->startThread();
}

void SupersedingTasks::supersede (Kind kind)
{
    const juce::ScopedLock sl (lock);
    // Raises the ticket with no thread to match it, so every check of this kind still running
    // becomes outdated.
    signalOlder (kind, ++shared->latest[indexOf (kind)]);
}

void SupersedingTasks::signalOlder (Kind kind, juce::uint64 latestTicket)
{
    for (const auto& check : checks)
        if (check->kind == kind && check->ticket != latestTicket)
            check->signalThreadShouldExit();
}

void SupersedingTasks::requestStop()
{
    const juce::ScopedLock sl (lock);
    shared->stopped = true;

    for (const auto& check : checks)
        check->signalThreadShouldExit();
}

bool SupersedingTasks::waitForStop (int timeoutMs)
{
    const juce::ScopedLock sl (lock);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (const auto& check : checks)
    {
        // Every thread waits against one shared deadline; a negative limit waits on each without
        // end.
        const auto left = timeoutMs < 0 ? -1 : juce::jmax (0, static_cast<int> (deadline - juce::Time::getMillisecondCounterHiRes()));
        if (! check->waitForThreadToExit (left))
            return false;
    }

    // The list is cleared only when every thread has exited; after a time-out the threads are
    // kept.
    checks.clear();
    return true;
}

} // namespace MVW
