#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sva::unit
{

class EventLog;

/** The plug-in hosts that reports go to. A host that read the report port ("/info") asked for reports and
    keeps them for as long as the unit runs: a connected plug-in that changes no knob sends nothing, yet
    expects a report at least every 3 s. A host heard otherwise (another page, discovery) drops out after a
    quiet period. Thread-safe; at most maxHosts entries. */
class HostRegistry
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds defaultLifetime { 30 };
    static constexpr size_t maxHosts = 64;

    explicit HostRegistry(EventLog& log, Clock::duration lifetime = defaultLifetime);

    /** Records contact from a host; logs a "host" event when it is new. A subscribing host never expires. */
    void touch(const in_addr& host, Clock::time_point now = Clock::now(), bool subscribe = false);

    /** The subscribed hosts and those heard within the lifetime; drops (and logs) the others. */
    std::vector<in_addr> activeHosts(Clock::time_point now = Clock::now());

private:
    struct Entry
    {
        uint32_t address; // network byte order
        Clock::time_point lastSeen;
        bool subscribed;
    };

    void logChange(uint32_t address, const char* state);

    EventLog& log;
    const Clock::duration lifetime;
    std::mutex lock;
    std::vector<Entry> hosts;
};

} // namespace sva::unit
