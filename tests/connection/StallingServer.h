#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace sva::test
{

/** A misbehaving HTTP server for tests: it accepts every connection on a listening socket (made by the
    test, usually inside a peer namespace) and then keeps it open, sending one blank every trickleMs so that
    a reader's per-wait time-out never ends the exchange (0: it sends nothing at all). Nothing is ever
    answered. Everything ends after lifetimeMs at the latest, and when the server is destroyed. */
class StallingServer
{
public:
    StallingServer (int listeningSocket, int trickleMs, int lifetimeMs = 30000);
    ~StallingServer();

    StallingServer (const StallingServer&) = delete;
    StallingServer& operator= (const StallingServer&) = delete;

    /** Connections accepted so far. */
    int accepted() const noexcept { return acceptedCount.load(); }

    /** Waits (at most timeoutMs) until at least this many connections have been accepted. */
    bool waitForConnections (int count, int timeoutMs) const;

private:
    void run();

    const int listener;
    const int trickleMs;
    const int lifetimeMs;
    std::atomic<bool> stopping { false };
    std::atomic<int> acceptedCount { 0 };
    std::vector<int> connections;
    std::thread worker;
};

} // namespace sva::test
