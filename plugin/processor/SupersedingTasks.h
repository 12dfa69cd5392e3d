#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace MVW
{

/** Runs the processor's network checks on worker threads and hands each outcome to the message thread.

    Each check has a kind. Starting a check supersedes the one of the same kind still in flight: the older
    one is asked to stop (its network waits end within a few tens of milliseconds) and its outcome reaches
    the message thread marked as superseded, so that it changes nothing but its own bookkeeping. Checks of
    different kinds run side by side. */
class SupersedingTasks
{
public:
    enum class Kind { bind, restoreCheck };

    /** What a check hands to the message thread: called there with whether the check is still the latest
        of its kind. It is not called once the owner has let go (stopAndWait). */
    using Outcome = std::function<void (bool latest)>;

    /** The check itself, on a worker: returns the outcome to deliver. */
    using Work = std::function<Outcome()>;

    SupersedingTasks();
    ~SupersedingTasks();

    /** Starts a check of this kind, superseding the previous one. Message thread (or a thread holding it). */
    void start (Kind kind, Work work);

    /** Supersedes the check of this kind in flight without starting another. */
    void supersede (Kind kind);

    /** Asks every check to stop; returns at once. No outcome is delivered from now on. */
    void requestStop();

    /** Waits for the checks to end (after requestStop); false when one is still running at the limit. */
    bool waitForStop (int timeoutMs);

private:
    struct Shared
    {
        std::array<std::atomic<juce::uint64>, 2> latest {};
        std::atomic<bool> stopped { false };
    };

    void supersede (Kind kind, juce::uint64 latestTicket);
    static size_t indexOf (Kind kind) noexcept { return static_cast<size_t> (kind); }

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    juce::ThreadPool pool { 2 };

    JUCE_DECLARE_NON_COPYABLE (SupersedingTasks)
};

} // namespace MVW
