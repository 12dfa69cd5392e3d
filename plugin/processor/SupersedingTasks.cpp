#include "plugin/processor/SupersedingTasks.h"

namespace MVW
{

namespace
{
    const char* nameOf (SupersedingTasks::Kind kind)
    {
        return kind == SupersedingTasks::Kind::bind ? "bind" : "restoreCheck";
    }

    class CheckJob : public juce::ThreadPoolJob
    {
    public:
        CheckJob (SupersedingTasks::Kind kindToRun, juce::uint64 ticketToRun, std::function<void (CheckJob&)> body)
            : juce::ThreadPoolJob (nameOf (kindToRun)), kind (kindToRun), ticket (ticketToRun), run (std::move (body))
        {
        }

        JobStatus runJob() override
        {
            run (*this);
            return jobHasFinished;
        }

        const SupersedingTasks::Kind kind;
        const juce::uint64 ticket;

    private:
        std::function<void (CheckJob&)> run;
    };

    /** Picks the running checks of one kind that are older than the given ticket. */
    class OlderRunningChecks : public juce::ThreadPool::JobSelector
    {
    public:
        OlderRunningChecks (SupersedingTasks::Kind kindToPick, juce::uint64 latestTicket)
            : kind (kindToPick), latest (latestTicket) {}

        bool isJobSuitable (juce::ThreadPoolJob* job) override
        {
            // Only running ones: a queued check is left to start, find itself superseded and end at once, so
            // that its outcome still reaches the message thread.
            auto* check = dynamic_cast<CheckJob*> (job);
            return check != nullptr && check->kind == kind && check->ticket != latest && check->isRunning();
        }

    private:
        const SupersedingTasks::Kind kind;
        const juce::uint64 latest;
    };
} // namespace

SupersedingTasks::SupersedingTasks() = default;

SupersedingTasks::~SupersedingTasks()
{
    requestStop();
    waitForStop (-1);
}

void SupersedingTasks::start (Kind kind, Work work)
{
    const auto ticket = ++shared->latest[indexOf (kind)];
    supersede (kind, ticket);

    pool.addJob (new CheckJob (kind, ticket, [shared = shared, work = std::move (work)] (CheckJob& job)
    {
        auto& latest = shared->latest[indexOf (job.kind)];

        // Superseded before it started: its network waits end at once, and its outcome still goes out.
        if (latest.load() != job.ticket || shared->stopped.load())
            job.signalJobShouldExit();

        auto outcome = work();
        if (outcome == nullptr || shared->stopped.load())
            return;

        juce::MessageManager::callAsync ([shared, kind = job.kind, ticket = job.ticket, outcome = std::move (outcome)]
        {
            if (! shared->stopped.load())
                outcome (shared->latest[indexOf (kind)].load() == ticket);
        });
    }), true);
}

void SupersedingTasks::supersede (Kind kind)
{
    supersede (kind, ++shared->latest[indexOf (kind)]);
}

void SupersedingTasks::supersede (Kind kind, juce::uint64 latestTicket)
{
    OlderRunningChecks older (kind, latestTicket);
    pool.removeAllJobs (true, 0, &older);
}

void SupersedingTasks::requestStop()
{
    shared->stopped = true;
    pool.removeAllJobs (true, 0);
}

bool SupersedingTasks::waitForStop (int timeoutMs)
{
    return pool.removeAllJobs (true, timeoutMs);
}

} // namespace MVW
