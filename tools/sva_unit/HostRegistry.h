#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sva::unit
{

class EventLog;

/** The plug-in hosts that have talked to the unit (HTTP request or discovery) recently; reports go to
    them. A host drops out after a quiet period. Thread-safe. */
class HostRegistry
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds defaultLifetime { 30 };
    static constexpr size_t maxHosts = 64;

    explicit HostRegistry(EventLog& log, Clock::duration lifetime = defaultLifetime);

    /** Records contact from a host; logs a "host" event when it is new. */
    void touch(const in_addr& host, Clock::time_point now = Clock::now());

    /** The hosts heard within the lifetime; drops (and logs) the others. */
    std::vector<in_addr> activeHosts(Clock::time_point now = Clock::now());

private:
    struct Entry
    {
        uint32_t address; // network byte order
        Clock::time_point lastSeen;
    };

    void logChange(uint32_t address, const char* state);

    EventLog& log;
    const Clock::duration lifetime;
    std::mutex lock;
    std::vector<Entry> hosts;
};

} // namespace sva::unit
