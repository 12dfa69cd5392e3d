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

/** A TCP server on a loopback address that records every request byte for byte and answers as told:
    the stand-in for a unit whose behaviour a test must control exactly (a silent close, an answer that
    never ends, a slow answer). Every wait is bounded; the destructor closes everything. */
class LoopbackHttpServer
{
public:
    enum class Behaviour
    {
        reply,          ///< send the response, then close
        closeSilently,  ///< close as soon as the request has arrived, sending nothing
        replyAndHold,   ///< send the response, keep the connection open until the server stops
        hold            ///< send nothing, keep the connection open until the server stops
    };

    struct Options
    {
        Behaviour behaviour = Behaviour::reply;
        std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK";
        int replyDelayMs = 0; ///< wait this long after the request before answering
    };

    struct Request
    {
        std::string bytes; ///< everything received up to the end of the head (or the close)
        std::chrono::steady_clock::time_point arrival;

        /** The first line without its CR LF. */
        std::string requestLine() const;
        /** The query of a request line "GET /page?QUERY HTTP/1.1", or "" without one. */
        std::string query() const;
    };

    /** Listens on the address and port (0: a free port). Check listening() afterwards. */
    explicit LoopbackHttpServer (Options options, const std::string& address = "127.0.0.1", int port = 0);
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    LoopbackHttpServer (const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator= (const LoopbackHttpServer&) = delete;

    bool listening() const noexcept { return listener >= 0; }
    int port() const noexcept { return boundPort; }

    /** Every request so far, in arrival order. */
    std::vector<Request> requests() const;
    std::size_t requestCount() const;

    /** Waits until at least count requests have arrived. */
    bool waitForRequests (std::size_t count, int timeoutMs) const;

    /** Connections accepted so far (a connection that sends nothing counts too). */
    int connectionCount() const noexcept { return connections.load(); }

private:
    void acceptLoop();
    void serve (int connection);
    bool sleepUnlessStopping (int milliseconds);

    const Options options;
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> connections { 0 };

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<Request> received;
    std::vector<std::thread> workers;
    std::thread acceptor;
};

} // namespace sva::test
