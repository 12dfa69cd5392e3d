/*
 * Runs a scripted HTTP server on one worker thread inside a peer's network. The constructor opens
 * the listening socket and starts run(), which accepts one connection at a time and hands it to
 * serve(). serve() reads the request head, takes the path, counts it in served and answers with
 * that page's next scripted response, or a 404. setResponses and requestsFor share responses and
 * served with the worker under lock. The destructor sets stopping, joins the worker, and only then
 * closes the socket.
 */
#include "tests/discovery/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace sva::test
{

TestHttpServer::TestHttpServer (NetTopology& topology, const NetTopology::Peer& peer, int port)
{
    // If the socket cannot be opened, listenFd stays negative, no worker starts and ok() reports
    // false.
    listenFd = topology.openSocketInside (peer, SOCK_STREAM, port);
    if (listenFd >= 0)
        worker = std::thread ([this] { run(); });
}

TestHttpServer::~TestHttpServer()
{
    // Setting stopping first lets both 20 ms poll loops notice within one slice. The join comes
    // before close, so the worker never polls a closed descriptor.
    stopping = true;
    if (worker.joinable())
        worker.join();
    if (listenFd >= 0)
        close (listenFd);
}

void TestHttpServer::setResponses (const std::string& page, std::vector<std::string> list)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Only the list is replaced; served keeps its count. A page already asked twice therefore
    // answers its next request from index 2 of the new list.
    responses[page] = std::move (list);
}

int TestHttpServer::requestsFor (const std::string& page) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto it = served.find (page);
    return it == served.end() ? 0 : it->second;
}

std::string TestHttpServer::dinfoPage (const std::string& name, const std::string& serial)
{
    std::string body = "<html><head><title>" + name + " device information</title></head><body><p>Device: " + name
                     + "</p><p>SNR: \"" + serial + "\"</p><p>Firmware 2.0</p></body></html>";
    // Content-Length is the byte size of the finished body, so the client reads exactly that much
    // before the close.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
         + std::to_string (body.size()) + "\r\n\r\n" + body;
}

void TestHttpServer::run()
{
    while (! stopping)
    {
        pollfd entry { listenFd, POLLIN, 0 };
        // A 20 ms timeout bounds how long stopping goes unseen. Connections are served one after
        // another, so a slow client holds up the next one.
        if (poll (&entry, 1, 20) <= 0)
            continue;

        const int connection = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
        {
            serve (connection);
            close (connection);
        }
    }
}

void TestHttpServer::serve (int connection)
{
    // Read the request head, at most 2 s and 8 KB; a probe closes without sending anything.
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);

    while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 8192
           && std::chrono::steady_clock::now() < deadline && ! stopping)
    {
        pollfd entry { connection, POLLIN, 0 };
        if (poll (&entry, 1, 20) <= 0)
            continue;

        char buffer[1024];
        const auto count = recv (connection, buffer, sizeof (buffer), 0);
        // A connection closed before any request line (count 0), or a read error, gets no answer
        // and is not counted.
        if (count <= 0)
            return;
        request.append (buffer, static_cast<size_t> (count));
    }

    // "GET /page HTTP/1.1"
    const auto firstBlank = request.find (' ');
    const auto secondBlank = request.find (' ', firstBlank + 1);
    if (firstBlank == std::string::npos || secondBlank == std::string::npos)
        return;
    // For "GET /page HTTP/1.1" this gives "/page"; a query string stays part of the key.
    const auto page = request.substr (firstBlank + 1, secondBlank - firstBlank - 1);

    std::string answer = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Unscripted pages are counted too, so requestsFor includes 404s. With two scripted
        // responses the third request has index 2, and min(2, 1) picks the last one again.
        const int index = served[page]++;
        if (const auto it = responses.find (page); it != responses.end() && ! it->second.empty())
            answer = it->second[std::min (static_cast<size_t> (index), it->second.size() - 1)];
    }

    // MSG_NOSIGNAL stops a client that has already closed from raising SIGPIPE in the test
    // process.
    send (connection, answer.data(), answer.size(), MSG_NOSIGNAL);
}

} // namespace sva::test
