/*
 * Runs a worker thread, started by the constructor, that accepts connections on the test's
 * listening socket and holds them open, sending each a single space every trickleMs until the
 * destructor stops it or lifetimeMs passes. The test thread only reads the atomic accept count,
 * while the connection list belongs to the worker until the destructor joins it.
 */
#include "tests/connection/StallingServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace sva::test
{

namespace
{
    using Clock = std::chrono::steady_clock;

    // Truncates to whole milliseconds and serves both the lifetime and the trickle deadlines.
    int millisecondsSince (Clock::time_point start)
    {
        return static_cast<int> (std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count());
    }
} // namespace

StallingServer::StallingServer (int listeningSocket, int trickle, int lifetime)
    : listener (listeningSocket), trickleMs (trickle), lifetimeMs (lifetime)
{
    worker = std::thread ([this] { run(); });
}

StallingServer::~StallingServer()
{
    // The worker must be joined before the sockets close, since it reads connections and the
    // listener until then.
    stopping = true;
    worker.join();

    for (const int fd : connections)
        close (fd);
    if (listener >= 0)
        close (listener);
}

bool StallingServer::waitForConnections (int count, int timeoutMs) const
{
    const auto start = Clock::now();
    while (acceptedCount.load() < count)
    {
        if (millisecondsSince (start) >= timeoutMs)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

void StallingServer::run()
{
    // A negative listener means the test's socket failed, so nothing is served and waiters time
    // out.
    if (listener < 0)
        return;

    const auto start = Clock::now();
    auto lastTrickle = start;

    while (! stopping.load() && millisecondsSince (start) < lifetimeMs)
    {
        pollfd waiting { listener, POLLIN, 0 };
        // The 10 ms poll limit keeps the loop checking stopping and the trickle timer even when
        // nobody connects.
        if (poll (&waiting, 1, 10) > 0 && (waiting.revents & POLLIN) != 0)
        {
            const int fd = accept (listener, nullptr, nullptr);
            if (fd >= 0)
            {
                connections.push_back (fd);
                ++acceptedCount;
            }
        }

        if (trickleMs > 0 && millisecondsSince (lastTrickle) >= trickleMs)
        {
            lastTrickle = Clock::now();
            // MSG_NOSIGNAL stops a peer-closed connection from raising SIGPIPE, and MSG_DONTWAIT
            // skips a full buffer instead of blocking. With trickleMs 500, each connection gets a
            // blank roughly every 500 to 510 ms.
            for (const int fd : connections)
                send (fd, " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
}

} // namespace sva::test
