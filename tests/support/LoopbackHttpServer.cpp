#include "tests/support/LoopbackHttpServer.h"

#include "tests/support/TestSocketApi.h"

#include <cstring>

namespace sva::test
{

std::string LoopbackHttpServer::Request::requestLine() const
{
    // Without a CR LF, find gives npos and substr returns all the bytes.
    return bytes.substr (0, bytes.find ("\r\n"));
}

std::string LoopbackHttpServer::Request::query() const
{
    return queryOfRequest (bytes);
}

LoopbackHttpServer::LoopbackHttpServer (Options optionsToUse, const std::string& address, int port)
    : options (std::move (optionsToUse))
{
    // On failure listener stays negative, no thread starts and listening() reports false.
    listener = openTcpListener (address.c_str(), port, boundPort);
    if (listener < 0)
        return;

    acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackHttpServer::LoopbackHttpServer()
    : LoopbackHttpServer (Options())
{
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Set before joining: the accept loop and every worker wait in steps of at most 20 ms and
    // check this flag between steps, so the joins end promptly.
    stopping = true;

    if (acceptor.joinable())
        acceptor.join();

    // Only the accept thread adds to workers, and it has been joined, so the vector no longer
    // changes here.
    for (auto& worker : workers)
        worker.join();

    if (listener >= 0)
        closeSocket (listener);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return received;
}

std::size_t LoopbackHttpServer::requestCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return received.size();
}

bool LoopbackHttpServer::waitForRequests (std::size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate is checked under the lock before waiting and after each wake, so requests
    // already received count; false means the count was not reached in time.
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
}

void LoopbackHttpServer::acceptLoop()
{
    while (! stopping)
    {
        PollEntry entry {};
        entry.fd = listener;
        entry.events = POLLIN;
        // A 20 ms poll lets the loop notice stopping; accept is only called once a connection is
        // pending.
        if (pollSockets (&entry, 1, 20) <= 0)
            continue;

        const int connection = acceptConnection (listener);
        if (connection < 0)
            continue;

        ++connections;
        workers.emplace_back ([this, connection] { serve (connection); });
    }
}

bool LoopbackHttpServer::sleepUnlessStopping (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (stopping)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return ! stopping;
}

void LoopbackHttpServer::serve (int connection)
{
    Request request;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    // Read the head: up to the blank line, the peer's close, or five seconds.
    while (request.bytes.find ("\r\n\r\n") == std::string::npos && ! stopping && std::chrono::steady_clock::now() < giveUp)
    {
        PollEntry entry {};
        entry.fd = connection;
        entry.events = POLLIN;
        if (pollSockets (&entry, 1, 20) <= 0)
            continue;

        char buffer[4096];
        const auto got = receiveBytes (connection, buffer, sizeof (buffer));
        if (got <= 0)
            break;
        request.bytes.append (buffer, static_cast<size_t> (got));
    }

    request.arrival = std::chrono::steady_clock::now();
    {
        const std::lock_guard<std::mutex> guard (lock);
        received.push_back (request);
    }
    changed.notify_all();

    // closeSilently and hold skip the answer; hold then keeps the connection open like
    // replyAndHold.
    const bool answer = options.behaviour == Behaviour::reply || options.behaviour == Behaviour::replyAndHold;

    if (answer && sleepUnlessStopping (options.replyDelayMs))
    {
        size_t sent = 0;
        while (sent < options.response.size() && ! stopping)
        {
            const auto n = sendBytes (connection, options.response.data() + sent, options.response.size() - sent);
            if (n <= 0)
                break;
            sent += static_cast<size_t> (n);
        }
    }

    if (options.behaviour == Behaviour::replyAndHold || options.behaviour == Behaviour::hold)
        while (! stopping)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

    closeSocket (connection);
}

} // namespace sva::test
