#pragma once

#include <chrono>
#include <memory>

namespace sva::platform
{

/** An operating-system semaphore that one thread sleeps on and any thread may raise, the audio thread
    included: raise() takes no lock and allocates nothing (one atomic step, and one kernel call when the
    sleeper must be woken). Each raise lets exactly one wait return. */
class WakeSignal
{
public:
    using Clock = std::chrono::steady_clock;

    WakeSignal();
    ~WakeSignal();

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

    /** Lets one wait return: the one under way, or the next one. */
    void raise() noexcept;

    /** Sleeps until raised. */
    void wait() noexcept;

    /** Sleeps until raised (true) or until the deadline passes (false). */
    bool waitUntil (Clock::time_point deadline) noexcept;

private:
    struct Native;
    std::unique_ptr<Native> native;
};

} // namespace sva::platform
