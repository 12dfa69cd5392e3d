/*
 * Wraps TCP sockets for two uses: TcpStream, which owns one connected socket, and
 * probeTcpConnection, which only checks whether a connection to a dotted IPv4 address can be made.
 * Platform differences such as poll versus select, errno versus WSAGetLastError, and SIGPIPE
 * suppression sit behind small helpers in the unnamed namespace. Every wait goes through waitFor,
 * which polls in slices of at most stopCheckIntervalMs so that shouldStop is asked between them.
 * initialiseSockets must succeed before any socket is made; makeTcpSocket calls it itself.
 */
#include "platform/Sockets.h"
#include "platform/NameLookup.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#if defined (_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <winsock2.h>
 #include <ws2tcpip.h>
#else
 #include <arpa/inet.h>
 #include <cerrno>
 #include <fcntl.h>
 #include <netdb.h>
 #include <netinet/in.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

namespace sva::platform
{

namespace
{
#if defined (_WIN32)
    using NativeSocket = SOCKET;
    const NativeSocket invalidSocket = INVALID_SOCKET;
    using PollEntry = WSAPOLLFD;

    // select rather than WSAPoll: WSAPoll never reports a refused connect on many Windows versions, while
    // select lists such a socket among its exceptions (reported here as POLLERR).
    int pollSockets (PollEntry* entries, unsigned long count, int timeoutMs)
    {
        // Every socket is watched for failure whatever events it asks for, since a refused connect
        // shows up only in that set.
        fd_set readable, writable, failed;
        FD_ZERO (&readable);
        FD_ZERO (&writable);
        FD_ZERO (&failed);

        // Entries past FD_SETSIZE are neither watched nor reported.
        for (unsigned long i = 0; i < count && i < FD_SETSIZE; ++i)
        {
            if ((entries[i].events & POLLIN) != 0)
                FD_SET (entries[i].fd, &readable);
            if ((entries[i].events & POLLOUT) != 0)
                FD_SET (entries[i].fd, &writable);
            FD_SET (entries[i].fd, &failed);
        }

        // Example: 250 ms becomes 0 seconds and 250000 microseconds.
        timeval timeout { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
        const int result = ::select (0, &readable, &writable, &failed, &timeout);
        if (result <= 0)
            return result;

        // The count is of entries with any event, as poll counts them, rather than of the bits
        // that select set.
        int ready = 0;
        for (unsigned long i = 0; i < count && i < FD_SETSIZE; ++i)
        {
            entries[i].revents = 0;
            if (FD_ISSET (entries[i].fd, &readable))
                entries[i].revents |= POLLIN;
            if (FD_ISSET (entries[i].fd, &writable))
                entries[i].revents |= POLLOUT;
            if (FD_ISSET (entries[i].fd, &failed))
                entries[i].revents |= POLLERR;
            if (entries[i].revents != 0)
                ++ready;
        }
        return ready;
    }
    void closeNative (NativeSocket s) { closesocket (s); }
    // A non-blocking connect on Winsock reports WSAEWOULDBLOCK where POSIX reports EINPROGRESS.
    bool connectIsUnderway() { return WSAGetLastError() == WSAEWOULDBLOCK; }
    bool wouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
    bool interrupted() { return WSAGetLastError() == WSAEINTR; }
    constexpr int sendFlags = 0;

    bool setNonBlocking (NativeSocket s, bool nonBlocking)
    {
        u_long mode = nonBlocking ? 1 : 0;
        return ioctlsocket (s, FIONBIO, &mode) == 0;
    }
#else
    using NativeSocket = int;
    const NativeSocket invalidSocket = -1;
    using PollEntry = pollfd;

    int pollSockets (PollEntry* entries, nfds_t count, int timeoutMs) { return ::poll (entries, count, timeoutMs); }
    void closeNative (NativeSocket s) { ::close (s); }
    bool connectIsUnderway() { return errno == EINPROGRESS; }
    bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
    bool interrupted() { return errno == EINTR; }
    constexpr int sendFlags = MSG_NOSIGNAL; // a peer that has gone must not kill the process with SIGPIPE

    bool setNonBlocking (NativeSocket s, bool nonBlocking)
    {
        const int flags = fcntl (s, F_GETFL, 0);
        if (flags < 0)
            return false;

        // Only O_NONBLOCK changes; the other status flags read above are kept.
        return fcntl (s, F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
    }
#endif

    NativeSocket toNative (std::intptr_t handle) { return static_cast<NativeSocket> (handle); }

    NativeSocket makeTcpSocket()
    {
        if (! initialiseSockets())
            return invalidSocket;

#if defined (_WIN32)
        return ::socket (AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
        // SOCK_CLOEXEC keeps the socket from being inherited by programs started through exec.
        return ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#endif
    }

    // Reads the pending error of a socket that polled ready after a connect; a refused or
    // unreachable connect shows up here, since writability alone does not mean the connect
    // succeeded.
    bool socketHasNoError (NativeSocket s)
    {
        int error = 0;
#if defined (_WIN32)
        int length = sizeof (error);
        const bool ok = getsockopt (s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*> (&error), &length) == 0;
#else
        socklen_t length = sizeof (error);
        const bool ok = getsockopt (s, SOL_SOCKET, SO_ERROR, &error, &length) == 0;
#endif
        return ok && error == 0;
    }

    /** Waits for the events on one socket in slices, asking shouldStop between them. */
    SocketWait waitFor (NativeSocket s, short events, int timeoutMs, const ShouldStop& shouldStop)
    {
        if (s == invalidSocket)
            return SocketWait::failed;

        using Clock = std::chrono::steady_clock;
        // A negative timeout counts as zero.
        const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));

        for (;;)
        {
            if (shouldStop && shouldStop())
                return SocketWait::stopped;

            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
            // With a positive timeout the deadline ends the wait here; a zero or negative timeout
            // never stops here, but after one poll below.
            if (left <= 0 && timeoutMs > 0)
                return SocketWait::timedOut;

            PollEntry entry {};
            entry.fd = s;
            entry.events = events;
            // Each poll waits the smaller of the time left and stopCheckIntervalMs, so shouldStop
            // is asked at least that often; with a zero timeout the poll waits 0 ms, a single
            // check.
            const int slice = static_cast<int> (std::min<long long> (std::max<long long> (left, 0), stopCheckIntervalMs));
            const int result = pollSockets (&entry, 1, slice);

            if (result > 0)
            {
                // Errors and hang-ups count as ready too: the following call reports what happened.
                if ((entry.revents & (events | POLLERR | POLLHUP)) != 0)
                    return SocketWait::ready;

                return SocketWait::failed; // POLLNVAL: not a socket any more
            }

            // An interrupted poll loops and tries again, asking shouldStop first.
            if (result < 0 && ! interrupted())
                return SocketWait::failed;

            // A zero or negative timeout ends as timed out after one poll that found nothing
            // ready.
            if (timeoutMs <= 0 && result == 0)
                return SocketWait::timedOut;
        }
    }

    sockaddr_in makeAddress (const in_addr& address, int port)
    {
        sockaddr_in target {};
        target.sin_family = AF_INET;
        // Callers check the port with validPort before it is narrowed to 16 bits.
        target.sin_port = htons (static_cast<std::uint16_t> (port));
        target.sin_addr = address;
        return target;
    }

    bool startConnect (NativeSocket s, const sockaddr_in& target)
    {
        // A non-blocking connect usually cannot finish at once; an immediate success and a connect
        // still underway both count as started, and waitFor then learns the outcome.
        return ::connect (s, reinterpret_cast<const sockaddr*> (&target), sizeof (target)) == 0 || connectIsUnderway();
    }

    bool validPort (int port) { return port >= 1 && port <= 65535; }
} // namespace

bool initialiseSockets()
{
#if defined (_WIN32)
    // Kept started for the life of the process, like the framework's own socket classes do.
    static const bool started = [] {
        WSADATA data {};
        return WSAStartup (MAKEWORD (2, 2), &data) == 0;
    }();
    return started;
#else
    return true;
#endif
}

//==============================================================================
TcpStream::~TcpStream()
{
    close();
}

// The source is left holding the invalid handle, so its destructor closes nothing.
TcpStream::TcpStream (TcpStream&& other) noexcept
    : handle (std::exchange (other.handle, static_cast<std::intptr_t> (invalidSocket)))
{
}

TcpStream& TcpStream::operator= (TcpStream&& other) noexcept
{
    if (this != &other)
    {
        // Any socket this stream already holds is closed before it takes over the other stream's
        // socket.
        close();
        handle = std::exchange (other.handle, static_cast<std::intptr_t> (invalidSocket));
    }
    return *this;
}

SocketWait TcpStream::connect (const std::string& host, int port, int timeoutMs, const ShouldStop& shouldStop)
{
    // Any earlier connection is closed first, so a failed connect always leaves the stream closed.
    close();

    std::uint32_t found = 0;
    // The name lookup also honours shouldStop, but a stop during the lookup reports failed rather
    // than stopped.
    if (host.empty() || ! validPort (port) || ! lookUpIpv4 (host, found, shouldStop))
        return SocketWait::failed;
    in_addr address {};
    address.s_addr = found;

    const NativeSocket s = makeTcpSocket();
    if (s == invalidSocket)
        return SocketWait::failed;

    // The handle is stored before the socket is configured, so close() on the failure paths below
    // releases it.
    handle = static_cast<std::intptr_t> (s);

    if (! setNonBlocking (s, true) || ! startConnect (s, makeAddress (address, port)))
    {
        close();
        return SocketWait::failed;
    }

    const auto wait = waitFor (s, POLLOUT, timeoutMs, shouldStop);
    if (wait == SocketWait::ready && socketHasNoError (s))
        return SocketWait::ready;

    close();
    // Ready with a pending socket error means the connect did not succeed and reports failed; a
    // timeout or a stop passes through as it is.
    return wait == SocketWait::ready ? SocketWait::failed : wait;
}

SocketWait TcpStream::sendAll (const void* data, std::size_t size, int timeoutMs, const ShouldStop& shouldStop)
{
    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        if (! isOpen())
            return SocketWait::failed;

        // At most 64 KiB is sent per call, which keeps the length within the int that Winsock
        // takes.
        const auto sent = ::send (toNative (handle), bytes, static_cast<int> (std::min<std::size_t> (size, 65536)), sendFlags);

        if (sent > 0)
        {
            bytes += sent;
            size -= static_cast<std::size_t> (sent);
            continue;
        }

        if (sent < 0 && (wouldBlock() || interrupted()))
        {
            // Each wait gets the whole timeoutMs afresh, so a long transfer can take longer than
            // timeoutMs in total.
            if (const auto wait = waitFor (toNative (handle), POLLOUT, timeoutMs, shouldStop); wait != SocketWait::ready)
                return wait;
            continue;
        }

        // A send of zero bytes or any other error ends the transfer as failed; the bytes already
        // sent stay sent.
        return SocketWait::failed;
    }

    return SocketWait::ready;
}

SocketWait TcpStream::waitUntilReadable (int timeoutMs, const ShouldStop& shouldStop)
{
    return isOpen() ? waitFor (toNative (handle), POLLIN, timeoutMs, shouldStop) : SocketWait::failed;
}

long TcpStream::readAvailable (void* buffer, std::size_t size)
{
    // Minus one stands for a closed stream, an empty buffer and a receive error alike; zero means
    // the peer has closed the connection.
    if (! isOpen() || size == 0)
        return -1;

    // Reads at most 1 MiB per call and returns whatever has already arrived, which may be less
    // than size.
    const auto received = ::recv (toNative (handle), static_cast<char*> (buffer), static_cast<int> (std::min<std::size_t> (size, 1 << 20)), 0);
    return received < 0 ? -1L : static_cast<long> (received);
}

void TcpStream::close()
{
    // The handle is marked invalid before the native close, so a second close does nothing.
    if (isOpen())
        closeNative (toNative (std::exchange (handle, static_cast<std::intptr_t> (invalidSocket))));
}

bool TcpStream::isOpen() const noexcept
{
    return handle != static_cast<std::intptr_t> (invalidSocket);
}

//==============================================================================
ProbeResult probeTcpConnection (const std::string& dottedIpv4, int port, int timeoutMs, const ShouldStop& shouldStop)
{
    const NativeSocket s = makeTcpSocket();
    if (s == invalidSocket)
        return ProbeResult::socketFailed;

    // Closes the socket on every return below, the early ones included.
    struct Closer
    {
        NativeSocket s;
        ~Closer() { closeNative (s); }
    } closer { s };

    if (! setNonBlocking (s, true))
        return ProbeResult::socketFailed;

    // Only dotted IPv4 text counts; an empty or malformed address is simply not reachable.
    in_addr address {};
    // The port and address are checked only after the socket exists, so a bad address still costs
    // one socket that is created and closed.
    if (! validPort (port) || inet_pton (AF_INET, dottedIpv4.c_str(), &address) != 1)
        return ProbeResult::notConnected;

    if (! startConnect (s, makeAddress (address, port)))
        return ProbeResult::notConnected;

    // The socket goes back to blocking mode before the wait; polling still reports the outcome of
    // the connect already under way.
    if (! setNonBlocking (s, false))
        return ProbeResult::blockingModeFailed;

    const auto wait = waitFor (s, POLLOUT, timeoutMs, shouldStop);
    // Only a ready socket with no pending error counts as connected; timeouts, stops and failures
    // all read as notConnected.
    return (wait == SocketWait::ready && socketHasNoError (s)) ? ProbeResult::connected : ProbeResult::notConnected;
}

} // namespace sva::platform
