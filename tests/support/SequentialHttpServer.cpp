/*
 * Runs a loopback HTTP server on one thread that polls the listener and every open connection,
 * gathers each connection's bytes until the blank line ending the head, and records that head
 * under the lock while waking waitForRequest. The constructor binds any free port and starts the
 * thread only when listening succeeded. The destructor sets stopping and joins, so the loop ends
 * at its next check. The counters are atomics, so tests read them without the lock.
 */
#include "tests/support/SequentialHttpServer.h"

#include "tests/support/TestSocketApi.h"

#include <algorithm>

namespace sva::test
{

struct SequentialHttpServer::Connection
{
    int socket = -1;
    std::string head;
    bool complete = false;
};

std::string SequentialHttpServer::Request::query() const
{
    return queryOfRequest (bytes);
}

SequentialHttpServer::SequentialHttpServer (Answer answerToGive)
    : answer (answerToGive)
{
    listener = openTcpListener ("127.0.0.1", 0, boundPort);
    if (listener < 0)
        return;

    server = std::thread ([this] { serve(); });
}

SequentialHttpServer::~SequentialHttpServer()
{
    stopping = true;

    if (server.joinable())
        server.join();

    if (listener >= 0)
        closeSocket (listener);
}

std::vector<SequentialHttpServer::Request> SequentialHttpServer::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return received;
}

void SequentialHttpServer::serve()
{
    static const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK";
    std::vector<Connection> open;

    while (! stopping)
    {
        std::vector<PollEntry> entries (open.size() + 1);
        for (size_t i = 0; i < open.size(); ++i)
        {
            entries[i].fd = static_cast<decltype (entries[i].fd)> (open[i].socket);
            entries[i].events = POLLIN;
        }
        entries.back().fd = static_cast<decltype (entries.back().fd)> (listener);
        entries.back().events = POLLIN;

        // Each poll waits at most 20 ms, which bounds how long the destructor waits for the loop
        // to notice stopping.
        if (pollSockets (entries.data(), static_cast<unsigned long> (entries.size()), 20) <= 0)
            continue;

        // Connections first, in the order they were accepted, then new ones: the requests keep that order.
        for (size_t i = 0; i < open.size(); ++i)
        {
            if (entries[i].revents == 0)
                continue;

            auto& connection = open[i];
            char buffer[4096];
            const auto got = receiveBytes (connection.socket, buffer, sizeof (buffer));

            // 0 means the client closed and is counted; a negative result also closes the socket
            // but is not counted.
            if (got <= 0)
            {
                closedByClient += got == 0 ? 1 : 0;
                closeSocket (connection.socket);
                connection.socket = -1;
                continue;
            }

            connection.head.append (buffer, static_cast<size_t> (got));
            // Bytes after a complete head are still read, so a client's close is noticed, but only
            // the first head is recorded.
            if (connection.complete || connection.head.find ("\r\n\r\n") == std::string::npos)
                continue;

            connection.complete = true;
            {
                const std::lock_guard<std::mutex> guard (lock);
                received.push_back ({ connection.head, std::chrono::steady_clock::now() });
            }
            changed.notify_all();

            // With firstOnlyAtOnce only the request that makes the count 1 is answered; later
            // connections stay open until their clients close them.
            if (answer == Answer::atOnce || (answer == Answer::firstOnlyAtOnce && received.size() == 1))
            {
                sendBytes (connection.socket, response.data(), response.size());
                closeSocket (connection.socket);
                connection.socket = -1;
            }
        }

        // Closed connections are removed only after the loop, so during it index i in entries
        // still matches open[i].
        open.erase (std::remove_if (open.begin(), open.end(), [] (const Connection& c) { return c.socket < 0; }), open.end());

        if (entries.back().revents != 0)
        {
            const int socket = acceptConnection (listener);
            if (socket >= 0)
            {
                ++accepted;
                open.push_back ({ socket, {}, false });
                mostOpen = std::max (mostOpen.load(), static_cast<int> (open.size()));
            }
        }
    }

    for (auto& connection : open)
        closeSocket (connection.socket);
}

} // namespace sva::test
