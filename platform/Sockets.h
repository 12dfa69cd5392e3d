#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sva::platform
{

/** Asked at least every stopCheckIntervalMs during a blocking wait; returning true abandons the wait.
    An empty function never stops a wait. */
using ShouldStop = std::function<bool()>;

/** The longest stretch a blocking socket wait runs before it asks its ShouldStop again. */
constexpr int stopCheckIntervalMs = 20;

/** How a wait on a socket ended. */
enum class SocketWait
{
    ready,     ///< the awaited event happened
    timedOut,  ///< the time limit passed first
    stopped,   ///< the ShouldStop function asked to give up
    failed     ///< the socket reported an error, or there is no open socket
};

/** Starts the operating system's socket layer once per process (Windows Sockets); true when it is usable.
    Every function here calls it, so callers need not. */
bool initialiseSockets();

/** One IPv4 TCP client connection. Every wait is cut into short slices, so that a caller whose job is asked
    to stop gets control back within stopCheckIntervalMs. The socket is closed when the object goes. */
class TcpStream
{
public:
    TcpStream() = default;
    ~TcpStream();

    TcpStream (TcpStream&& other) noexcept;
    TcpStream& operator= (TcpStream&& other) noexcept;
    TcpStream (const TcpStream&) = delete;
    TcpStream& operator= (const TcpStream&) = delete;

    /** Connects to host:port within timeoutMs. The host is dotted IPv4 text or a name (a name is resolved
        first, which the time limit does not cover). A refused or unreachable peer ends the wait with failed. */
    SocketWait connect (const std::string& host, int port, int timeoutMs, const ShouldStop& shouldStop);

    /** Sends every byte, waiting at most timeoutMs for room in the socket's buffer. */
    SocketWait sendAll (const void* data, std::size_t size, int timeoutMs, const ShouldStop& shouldStop);

    /** Waits until data (or the peer's close) can be read. */
    SocketWait waitUntilReadable (int timeoutMs, const ShouldStop& shouldStop);

    /** Reads what has arrived without blocking: the number of bytes read, 0 when the peer has closed the
        connection, -1 on an error or when nothing can be read yet. */
    long readAvailable (void* buffer, std::size_t size);

    void close();
    bool isOpen() const noexcept;

private:
    std::intptr_t handle = -1;
};

/** The outcome of a reachability probe. */
enum class ProbeResult
{
    connected,           ///< the TCP connection completed within the time limit
    notConnected,        ///< it did not: time-out, refusal, unreachable or unusable address, or stopped
    socketFailed,        ///< the socket could not be made or switched to non-blocking mode
    blockingModeFailed   ///< the socket could not be switched back to blocking mode
};

/** Opens a TCP connection to a dotted IPv4 address (no name resolution) and closes it again at once,
    sending nothing. The connection counts only when the socket reports no error (SO_ERROR), since a
    refused connect also makes the socket writable. */
ProbeResult probeTcpConnection (const std::string& dottedIpv4, int port, int timeoutMs, const ShouldStop& shouldStop);

} // namespace sva::platform
