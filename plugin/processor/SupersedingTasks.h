#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace MVW
{

/** Runs the processor's network checks on threads of their own and hands each outcome to the message thread.

    Each check has a kind. Starting a check supersedes the one of the same kind still in flight: the older
    one is asked to stop (its network waits end within a few tens of milliseconds) and its outcome reaches
    the message thread marked as superseded. Checks of different kinds run side by side. A thread exists
    only while its check runs, so an idle processor pays nothing for this. */
class SupersedingTasks
{
public:
    enum class Kind { bind, restoreCheck };

    /** What a check hands to the message thread: called there with whether the check is still the latest
        of its kind. It is not called once requestStop() has been called. */
    using Outcome = std::function<void (bool latest)>;

    /** The check itself, on its own thread: returns the outcome to deliver. */
    using Work = std::function<Outcome()>;

    SupersedingTasks();
    ~SupersedingTasks();

    /** Starts a check of this kind, superseding the previous one. Any thread. */
    void start (Kind kind, Work work);

    /** Supersedes the check of this kind in flight without starting another. */
    void supersede (Kind kind);

    /** Asks every check to stop; returns at once. No outcome is delivered from now on. */
    void requestStop();

    /** Waits for the checks to end (after requestStop); false when one still runs at the limit. */
    bool waitForStop (int timeoutMs);

private:
    class CheckThread;

    struct Shared
    {
        std::array<std::atomic<juce::uint64>, 2> latest {};
        std::atomic<bool> stopped { false };
    };

    static size_t indexOf (Kind kind) noexcept { return static_cast<size_t> (kind); }
    void signalOlder (Kind kind, juce::uint64 latestTicket);

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    juce::CriticalSection lock; // guards the list
    std::vector<std::unique_ptr<CheckThread>> checks;

    JUCE_DECLARE_NON_COPYABLE (SupersedingTasks)
};

} // namespace MVW
