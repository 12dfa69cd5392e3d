/*
 * Runs the unit's HTTP listener. open() binds and listens, start() launches an accept thread, and
 * each accepted connection gets its own worker thread. That worker reads one request head, hands
 * the parsed request to the pages object, sends the answer and closes. Only the accept thread
 * touches the connection list: it joins workers whose shared finished flag is set, and answers 503
 * once maxConnections workers exist or a thread cannot be created. Every loop checks the atomic
 * stopping flag in 100 ms slices, so requestStop() plus stop() ends all threads; stop() joins the
 * accept thread before touching the list itself.
 */
#include "HttpServer.h"

#include "EventLog.h"
#include "HttpMessage.h"
#include "UnitPages.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace sva::unit
{
namespace
{
using Clock = std::chrono::steady_clock;

// Every wait is cut into slices of this length so that a stop is noticed quickly.
constexpr int pollSliceMs = 100;

// After the answer, unread input is drained for at most this long before closing; closing with unread
// input would reset the connection and could destroy the answer on its way to the client.
constexpr std::chrono::milliseconds lingerTime { 500 };

// Milliseconds left until the deadline, clamped to 0..100 so one poll never outwaits a slice; e.g.
// 1730 ms left gives 100, and a passed deadline gives 0, so the poll returns at once and the
// caller's deadline check fires.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, pollSliceMs));
}
} // namespace

// Workers use pages and log until stop() has joined them, so both must outlive the server.
HttpServer::HttpServer(UnitPages& pages, EventLog& log) : pages(pages), log(log)
{
}

HttpServer::~HttpServer()
{
    // The connection list holds std::thread objects, and destroying one that is still joinable
    // calls std::terminate, so every thread is joined here first.
    stop();
}

bool HttpServer::open(const in_addr& address, uint16_t port, std::string& error)
{
    // SocketHandle closes the descriptor on each early return, so only a socket that is fully
    // listening ends up in listener.
    SocketHandle socketHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socketHandle.valid())
    {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }

    // SO_REUSEADDR lets a restarted unit bind the same port while old connections linger in
    // TIME_WAIT; a failure here is ignored.
    const int one = 1;
    ::setsockopt(socketHandle.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));

    const sockaddr_in local = makeSocketAddress(address, port);
    if (::bind(socketHandle.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
    {
        error = "bind " + ipToString(address) + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    if (::listen(socketHandle.get(), 64) != 0)
    {
        error = std::string("listen: ") + std::strerror(errno);
        return false;
    }

    // Move assignment closes any listener this server held before.
    listener = std::move(socketHandle);
    return true;
}

uint16_t HttpServer::port() const
{
    // Asks the kernel for the bound port, which is the only way to learn it when open() was given
    // port 0.
    return listener.valid() ? boundPort(listener.get()) : 0;
}

void HttpServer::start()
{
    // Cleared before the thread starts so a stop request left over from before does not end the
    // new loop at once.
    stopping = false;
    acceptThread = std::thread([this] { acceptLoop(); });
}

void HttpServer::stop()
{
    // The flag is set first so the accept loop and every worker leave their current poll slice;
    // only then is the accept thread joined.
    requestStop();
    if (acceptThread.joinable())
        acceptThread.join();
    // With all set, every worker is joined whether finished or not; each one returns within about
    // a slice of seeing stopping.
    reapFinished(true);
    // The listener is closed only after the thread that polls it has ended.
    listener.reset();
}

void HttpServer::reapFinished(bool all)
{
    for (auto it = connections.begin(); it != connections.end();)
    {
        // A set flag is the last thing a worker does, so its join returns almost at once and never
        // stalls the accept loop.
        if (all || it->finished->load())
        {
            it->thread.join();
            it = connections.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

void HttpServer::acceptLoop()
{
    while (!stopping)
    {
        // Reaping on every slice keeps finished threads from piling up in the list between
        // connections.
        reapFinished(false);

        // Waits at most 100 ms, so stopping is rechecked about ten times a second; timeouts and
        // poll errors both just loop.
        if (waitReadable(listener.get(), pollSliceMs) <= 0)
            continue;

        sockaddr_in peerAddress {};
        socklen_t length = sizeof(peerAddress);
        const int fd = ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peerAddress), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue; // ECONNABORTED, EMFILE and the like: keep serving the next ones

        // Reaped again right before counting, so workers that finished during the wait do not
        // count toward the limit.
        reapFinished(false);
        if (connections.size() >= maxConnections)
        {
            rejectBusy(fd, peerAddress.sin_addr);
            continue;
        }

        // Shared between the worker, which sets it, and the accept thread, which reads it; the
        // shared_ptr keeps it alive for whichever of them ends last.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        try
        {
            std::thread worker([this, fd, peer = peerAddress.sin_addr, finished] {
                serve(fd, peer);
                finished->store(true);
            });
            connections.push_back({ std::move(worker), finished });
        }
        catch (const std::system_error&)
        {
            // std::thread throws std::system_error when no thread can be created; the connection
            // then gets the same 503 answer as an over-limit one.
            rejectBusy(fd, peerAddress.sin_addr);
        }
    }
}

void HttpServer::rejectBusy(int fd, const in_addr& peer)
{
    // A single non-blocking send followed by an immediate close, so a full socket buffer costs the
    // client its answer rather than stalling the accept thread.
    const std::string answer = makeErrorResponse(503, "Service Unavailable", "too many connections").serialise();
    (void) ::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
    log.write(JsonObject().add("event", "http").add("from", ipToString(peer)).add("status", 503).add("error", "too many connections"));
}

bool HttpServer::readHead(int fd, std::string& head, int& errorStatus, std::string& errorText)
{
    // One deadline for the whole head rather than per read, so a client trickling one byte at a
    // time still times out after requestTimeout (2000 ms).
    const auto deadline = Clock::now() + requestTimeout;
    std::string buffer;
    bool requestLineChecked = false;
    char chunk[2048];

    while (true)
    {
        // The head includes its terminating blank line; any bytes after it, such as a body, are
        // dropped with the buffer.
        const size_t end = findHeadEnd(buffer);
        if (end != std::string::npos)
        {
            head = buffer.substr(0, end);
            return true;
        }

        // Garbage is answered as soon as its first line is complete, without waiting for a blank line.
        std::string line;
        // The first line is checked once, as soon as it is complete; later lines wait for
        // parseRequestHead.
        if (!requestLineChecked && firstLine(buffer, line))
        {
            HttpRequest ignored;
            if (!parseRequestLine(line, ignored, errorText))
            {
                errorStatus = 400;
                return false;
            }
            requestLineChecked = true;
        }

        // Tested after the head-end search, so a head that ends exactly at the limit is still
        // accepted; a full 8192-byte buffer with no blank line gets 431.
        if (buffer.size() >= maxRequestBytes)
        {
            errorStatus = 431;
            errorText = "request head larger than " + std::to_string(maxRequestBytes) + " bytes";
            return false;
        }

        if (stopping)
        {
            // -1 tells serve() to close without any answer.
            errorStatus = -1;
            return false;
        }
        if (Clock::now() >= deadline)
        {
            errorStatus = 408;
            errorText = "request not complete within " + std::to_string(requestTimeout.count()) + " ms";
            return false;
        }

        // A timeout or EINTR gives 0 and loops back to the stop and deadline checks.
        const int ready = waitReadable(fd, remainingMs(deadline));
        if (ready == 0)
            continue;
        if (ready < 0)
        {
            errorStatus = -1;
            return false;
        }

        // Reading never goes past the size limit; e.g. with 7000 bytes buffered, room is 1192
        // rather than 2048.
        const size_t room = std::min(sizeof(chunk), maxRequestBytes - buffer.size());
        const ssize_t received = ::recv(fd, chunk, room, 0);
        if (received == 0)
        {
            // The client closed its side: a reachability probe when it never sent a byte.
            errorStatus = buffer.empty() ? 0 : 400;
            // The text is only used when the status is 400; status 0 is logged as a probe.
            errorText = "connection closed before the request was complete";
            return false;
        }
        if (received < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            errorStatus = -1;
            return false;
        }
        buffer.append(chunk, static_cast<size_t>(received));
    }
}

bool HttpServer::sendAll(int fd, const std::string& data)
{
    // One deadline for the whole answer, however many partial sends it takes.
    const auto deadline = Clock::now() + sendTimeout;
    size_t sent = 0;
    while (sent < data.size())
    {
        if (stopping || Clock::now() >= deadline)
            return false;

        pollfd entry { fd, POLLOUT, 0 };
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        // poll gives -1 with EINTR when interrupted; that, like a timeout, falls through to the
        // retry below.
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;

        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process; MSG_DONTWAIT keeps a partial write from blocking past the poll.
        const ssize_t count = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        // A partial send only advances the offset; the remainder goes on the next pass.
        sent += static_cast<size_t>(count);
    }
    return true;
}

// Half-closes the sending side so the client sees the end of the answer, then drains its input
// before the full close.
void HttpServer::finish(int fd)
{
    ::shutdown(fd, SHUT_WR);

    const auto deadline = Clock::now() + lingerTime;
    char sink[1024];
    size_t drained = 0;
    // Draining stops at the linger time or after 8 × 8192 = 65536 bytes, so a client that keeps
    // sending cannot hold the worker.
    while (!stopping && Clock::now() < deadline && drained < maxRequestBytes * 8)
    {
        if (waitReadable(fd, remainingMs(deadline)) <= 0)
            continue;
        const ssize_t count = ::recv(fd, sink, sizeof(sink), MSG_DONTWAIT);
        // 0 means the client closed its side and a negative count means an error; either way there
        // is nothing left to drain.
        if (count <= 0)
            break;
        drained += static_cast<size_t>(count);
    }
    ::close(fd);
}

void HttpServer::serve(int fd, in_addr peer)
{
    std::string head;
    int errorStatus = 0;
    std::string errorText;

    if (!readHead(fd, head, errorStatus, errorText))
    {
        if (errorStatus == 0)
            log.write(JsonObject().add("event", "probe").add("from", ipToString(peer)));

        // Status 0 (client left) and -1 (stop, poll or receive error) both close silently, since
        // there is nobody or no time to answer.
        if (errorStatus <= 0)
        {
            ::close(fd);
            return;
        }

        static const char* const reasons[] = { "Bad Request", "Request Timeout", "Request Header Fields Too Large" };
        // Maps the three error statuses to reason phrases, with 400 as the fallback.
        const char* reason = errorStatus == 408 ? reasons[1] : errorStatus == 431 ? reasons[2] : reasons[0];
        log.write(JsonObject()
                      .add("event", "http")
                      .add("from", ipToString(peer))
                      .add("status", errorStatus)
                      .add("error", errorText));
        // The send result is ignored, because finish() closes the socket whether or not the answer
        // got through.
        sendAll(fd, makeErrorResponse(errorStatus, reason, errorText).serialise());
        finish(fd);
        return;
    }

    HttpRequest request;
    std::string reason;
    HttpResponse response;
    // This pass also checks the header lines, which readHead only checked for the request line.
    if (parseRequestHead(head, request, reason))
    {
        // Runs on this worker thread, so pages.handle can run at the same time for several
        // connections.
        response = pages.handle(request, peer);
    }
    else
    {
        log.write(JsonObject().add("event", "http").add("from", ipToString(peer)).add("status", 400).add("error", reason));
        response = makeErrorResponse(400, "Bad Request", reason);
    }

    sendAll(fd, response.serialise());
    finish(fd);
}

} // namespace sva::unit
