/*
 * Tracks plug-in hosts as a small vector of address, last-contact time and subscription flag,
 * guarded by one mutex. touch() records contact, and activeHosts() drops stale hosts. Both collect
 * changes under the lock and write "host" events after releasing it, so no log output happens
 * while the lock is held.
 */
#include "HostRegistry.h"

#include "EventLog.h"
#include "NetUtil.h"

#include <algorithm>

namespace sva::unit
{

HostRegistry::HostRegistry(EventLog& log, Clock::duration lifetime) : log(log), lifetime(lifetime)
{
}

void HostRegistry::touch(const in_addr& host, Clock::time_point now, bool subscribe)
{
    std::vector<uint32_t> dropped;
    bool added = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto found = std::find_if(hosts.begin(), hosts.end(), [&](const Entry& e) { return e.address == host.s_addr; });
        if (found != hosts.end())
        {
            found->lastSeen = now;
            // Subscription is sticky: a later unsubscribed touch keeps it.
            found->subscribed = found->subscribed || subscribe;
        }
        else
        {
            // Bounded: a flood of senders pushes out the host heard least recently.
            if (hosts.size() >= maxHosts)
            {
                // Evicts the entry with the earliest lastSeen, whether it is subscribed or not.
                auto oldest = std::min_element(hosts.begin(), hosts.end(), [](const Entry& a, const Entry& b) {
                    return a.lastSeen < b.lastSeen;
                });
                dropped.push_back(oldest->address);
                hosts.erase(oldest);
            }
            hosts.push_back({ host.s_addr, now, subscribe });
            added = true;
        }
    }

    for (const uint32_t address : dropped)
        logChange(address, "dropped");
    if (added)
        logChange(host.s_addr, "added");
}

std::vector<in_addr> HostRegistry::activeHosts(Clock::time_point now)
{
    std::vector<in_addr> active;
    std::vector<uint32_t> expired;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = hosts.begin(); it != hosts.end();)
        {
            // Expiry is strict: with the 30 s default, a host last heard 30 s ago stays, and one
            // heard 31 s ago is removed.
            if (!it->subscribed && now - it->lastSeen > lifetime)
            {
                expired.push_back(it->address);
                it = hosts.erase(it);
            }
            else
            {
                in_addr address {};
                address.s_addr = it->address;
                active.push_back(address);
                ++it;
            }
        }
    }

    for (const uint32_t address : expired)
        logChange(address, "expired");
    return active;
}

void HostRegistry::logChange(uint32_t address, const char* state)
{
    in_addr host {};
    // Entry addresses are kept in network byte order, so they go back into in_addr unchanged.
    host.s_addr = address;
    log.write(JsonObject().add("event", "host").add("ip", ipToString(host)).add("state", state));
}

} // namespace sva::unit
