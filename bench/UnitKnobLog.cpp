/*
 * Starts the simulated unit and, once it is ready, a reader thread that appends each "knob" event
 * with the time it was read. The main thread copies or scans that list; every access to it, from
 * the reader or the accessors, holds the same mutex.
 */
#include "bench/UnitKnobLog.h"

namespace sva::bench
{

UnitKnobLog::UnitKnobLog()
    // Reports are rare here so that they do not disturb the timing.
    : unit ({ "--bind", "127.0.0.1", "--http-port", "0", "--report-port", "47999", "--report-interval-ms", "60000" })
{
    isReady = unit.started() && unit.waitReady();
    port = unit.httpPort();

    if (isReady)
        reader = std::thread ([this] {
            while (! stopping)
            {
                test::JsonValue event;
                // The 50 ms wait lets the loop recheck stopping, so the destructor's join waits
                // for at most about one such slice.
                if (unit.waitEvent ("knob", event, 50))
                {
                    const auto now = Clock::now();
                    const std::lock_guard<std::mutex> guard (lock);
                    received.push_back ({ now, event.str ("query"), static_cast<int> (event.num ("status")) });
                }
            }
        });
}

UnitKnobLog::~UnitKnobLog()
{
    // Set before the join so the reader's loop ends; without it the join would never return.
    stopping = true;
    if (reader.joinable())
        reader.join();
}

std::vector<UnitKnobLog::Arrival> UnitKnobLog::arrivals() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return received;
}

std::size_t UnitKnobLog::count() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return received.size();
}

// Passing the index after an earlier match resumes the scan there; on false, found is left
// untouched.
bool UnitKnobLog::find (std::size_t from, const std::function<bool (const std::string&)>& predicate, Arrival& found) const
{
    const std::lock_guard<std::mutex> guard (lock);
    for (auto i = from; i < received.size(); ++i)
        if (predicate (received[i].query))
        {
            found = received[i];
            return true;
        }
    return false;
}

} // namespace sva::bench
