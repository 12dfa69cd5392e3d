#pragma once

#include "SvaUnitProcess.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sva::bench
{

/** The simulated unit on 127.0.0.1 with a thread that reads its "knob" lines as they come and stamps each
    with the time it was read, so that the main thread can keep running the message loop meanwhile. */
class UnitKnobLog
{
public:
    using Clock = std::chrono::steady_clock;

    struct Arrival
    {
        Clock::time_point time;
        std::string query;
        int status = 0;
    };

    UnitKnobLog();
    ~UnitKnobLog();

    bool ready() const noexcept { return isReady; }
    int httpPort() const noexcept { return port; }

    std::vector<Arrival> arrivals() const;
    std::size_t count() const;

    /** The first arrival from index `from` on whose query satisfies the predicate, if there is one yet. */
    bool find (std::size_t from, const std::function<bool (const std::string&)>& predicate, Arrival& found) const;

private:
    test::SvaUnitProcess unit;
    bool isReady = false;
    int port = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::vector<Arrival> received;
    std::thread reader;
};

} // namespace sva::bench
