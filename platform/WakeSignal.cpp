/*
 * Wraps a counting semaphore in a Native struct that the constructor creates. On Windows this is a
 * semaphore that starts at zero with a ceiling of LONG_MAX; elsewhere it is an unnamed POSIX
 * semaphore shared only between threads (pshared 0). raise adds one to the count and each wait
 * takes one, so a raise that comes before the wait is kept.
 */
#include "platform/WakeSignal.h"

#include <climits>

#if defined (_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#else
 #include <cerrno>
 #include <ctime>
 #include <semaphore.h>
#endif

namespace sva::platform
{

#if defined (_WIN32)
struct WakeSignal::Native
{
    HANDLE semaphore = CreateSemaphoreW (nullptr, 0, LONG_MAX, nullptr);
    ~Native() { if (semaphore != nullptr) CloseHandle (semaphore); }
};

void WakeSignal::raise() noexcept { ReleaseSemaphore (native->semaphore, 1, nullptr); }

void WakeSignal::wait() noexcept { WaitForSingleObject (native->semaphore, INFINITE); }

bool WakeSignal::waitUntil (Clock::time_point deadline) noexcept
{
    for (;;)
    {
        // Rounded up, so 0.3 ms left waits 1 ms rather than 0; a time-out that still ends before
        // the deadline goes round the loop again.
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - Clock::now()).count();
        const auto result = WaitForSingleObject (native->semaphore, left > 0 ? static_cast<DWORD> (left) : 0);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result != WAIT_TIMEOUT || Clock::now() >= deadline)
            return false;
    }
}
#else
struct WakeSignal::Native
{
    Native() { sem_init (&semaphore, 0, 0); }
    ~Native() { sem_destroy (&semaphore); }
    sem_t semaphore;
};

void WakeSignal::raise() noexcept { sem_post (&native->semaphore); }

void WakeSignal::wait() noexcept
{
    // Only EINTR restarts the wait; any other error returns without a count having been taken.
    while (sem_wait (&native->semaphore) != 0 && errno == EINTR)
    {
    }
}

bool WakeSignal::waitUntil (Clock::time_point deadline) noexcept
{
 #if defined (__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
    // On the monotonic clock, so that a change of the wall clock cannot stretch the wait.
    constexpr clockid_t clock = CLOCK_MONOTONIC;
    const auto waitOnce = [this] (const timespec& end) { return sem_clockwait (&native->semaphore, clock, &end); };
 #else
    constexpr clockid_t clock = CLOCK_REALTIME;
    const auto waitOnce = [this] (const timespec& end) { return sem_timedwait (&native->semaphore, &end); };
 #endif

    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds> (deadline - Clock::now()).count();
    // A deadline that has already passed still takes a count that is there, without sleeping.
    if (left <= 0)
        return sem_trywait (&native->semaphore) == 0;

    timespec end {};
    clock_gettime (clock, &end);
    // The remaining nanoseconds are added to tv_nsec and whole seconds carried over: 900000000
    // plus 300000000 left gives one more second and a tv_nsec of 200000000.
    const long long nanoseconds = static_cast<long long> (end.tv_nsec) + left;
    end.tv_sec += static_cast<time_t> (nanoseconds / 1000000000LL);
    end.tv_nsec = static_cast<long> (nanoseconds % 1000000000LL);

    for (;;)
    {
        if (waitOnce (end) == 0)
            return true;
        // An interrupted wait is retried with the same absolute end, so a signal does not lengthen
        // it; ETIMEDOUT or any other error returns false.
        if (errno != EINTR)
            return false;
    }
}
#endif

WakeSignal::WakeSignal()
    : native (std::make_unique<Native>())
{
}

WakeSignal::~WakeSignal() = default;

} // namespace sva::platform
