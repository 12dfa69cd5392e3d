#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sva::test
{

/** A loopback HTTP server that serves every connection from one thread, keeping the requests in the order
    their connections were accepted: the stand-in for a small unit that takes one client after another. It
    either answers each request at once and closes, or never answers and keeps the connection until the
    client closes it. It counts how many connections were open at once and how many the client closed. */
class SequentialHttpServer
{
public:
    enum class Answer
    {
        atOnce,         ///< "200 OK" as soon as the request head is in, then close
        never,          ///< nothing; the connection stays open until the client closes it
        firstOnlyAtOnce ///< the first request as atOnce, every later one as never (a unit that falls silent)
    };

    struct Request
    {
        std::string bytes; ///< the request head as received
        std::chrono::steady_clock::time_point arrival;

        /** The query of a request line "GET /page?QUERY HTTP/1.1", or "" without one. */
        std::string query() const;
    };

    explicit SequentialHttpServer (Answer answer);
    ~SequentialHttpServer();

    SequentialHttpServer (const SequentialHttpServer&) = delete;
    SequentialHttpServer& operator= (const SequentialHttpServer&) = delete;

    bool listening() const noexcept { return listener >= 0; }
    int port() const noexcept { return boundPort; }

    /** Every complete request head so far, in the order the connections were accepted. */
    std::vector<Request> requests() const;

    /** Waits until a request satisfies the predicate; true when one did within the time limit. */
    template <typename Predicate>
    bool waitForRequest (Predicate&& predicate, int timeoutMs) const
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] {
            for (const auto& request : received)
                if (predicate (request))
                    return true;
            return false;
        });
    }

    int connectionsAccepted() const noexcept { return accepted.load(); }
    int connectionsClosedByClient() const noexcept { return closedByClient.load(); }
    int mostConnectionsOpenAtOnce() const noexcept { return mostOpen.load(); }

private:
    struct Connection;

    void serve();

    const Answer answer;
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 }, closedByClient { 0 }, mostOpen { 0 };

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<Request> received;
    std::thread server;
};

} // namespace sva::test
