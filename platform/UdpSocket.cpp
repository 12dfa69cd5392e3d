/*
 * Wraps one IPv4 datagram socket behind a single handle field, with a Winsock branch that uses
 * INVALID_SOCKET as the closed value and a POSIX branch that uses -1. open() closes first, so
 * reopening drops the old socket; the other calls return false, -1 or 0 while the socket is
 * closed. makeAddress turns host-order values into network order for bind and send, and
 * receiveFrom and localPort turn them back. Waiting and reading are separate steps:
 * waitUntilReadable reports readiness, then receiveFrom takes one datagram and rejects any that
 * did not fit.
 */
#include "platform/UdpSocket.h"

#if defined (_WIN32)
 #include <winsock2.h>
 #include <ws2tcpip.h>
#else
 #include <arpa/inet.h>
 #include <cerrno>
 #include <fcntl.h>
 #include <netinet/in.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

namespace sva::platform
{

namespace
{
    sockaddr_in makeAddress (std::uint32_t address, std::uint16_t port)
    {
        sockaddr_in result {};
        result.sin_family = AF_INET;
        // Example: 0xC0A80001 and port 80 come out as the bytes C0 A8 00 01 and 00 50, in the
        // order the network expects.
        result.sin_addr.s_addr = htonl (address);
        result.sin_port = htons (port);
        return result;
    }
} // namespace

UdpSocket::~UdpSocket()
{
    close();
}

#if defined (_WIN32)

bool UdpSocket::isOpen() const noexcept { return handle != static_cast<std::uintptr_t> (INVALID_SOCKET); }

bool UdpSocket::open()
{
    // Closing first also undoes the previous WSAStartup with a WSACleanup, so each open holds one
    // start of Windows Sockets.
    close();

    WSADATA data {};
    if (WSAStartup (MAKEWORD (2, 2), &data) != 0)
        return false;
    // Set before socket() is tried, so that when socket() fails, close() or the destructor still
    // undoes this start.
    socketsStarted = true;

    handle = static_cast<std::uintptr_t> (::socket (AF_INET, SOCK_DGRAM, 0));
    return isOpen();
}

void UdpSocket::close()
{
    if (isOpen())
        ::closesocket (static_cast<SOCKET> (handle));
    // Reset even when nothing was open, so close() can be called any number of times, the
    // destructor's call included.
    handle = static_cast<std::uintptr_t> (INVALID_SOCKET);

    if (socketsStarted)
        WSACleanup();
    socketsStarted = false;
}

#else

bool UdpSocket::isOpen() const noexcept { return handle >= 0; }

bool UdpSocket::open()
{
    close();
    // Close-on-exec: test programs and hosts start child processes, which must not inherit port 4028.
    handle = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return isOpen();
}

void UdpSocket::close()
{
    if (isOpen())
        ::close (handle);
    // Reset even when nothing was open, so a second close() never closes a descriptor number
    // again.
    handle = -1;
}

#endif

bool UdpSocket::enableBroadcast()
{
    if (! isOpen())
        return false;

#if defined (_WIN32)
    const char on = 1; // Windows takes a one-byte boolean
#else
    const int on = 1;  // Linux insists on an int
#endif
    return ::setsockopt (handle, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*> (&on), sizeof (on)) == 0;
}

bool UdpSocket::bindTo (std::uint32_t localAddress, std::uint16_t port)
{
    if (! isOpen())
        return false;

    const auto address = makeAddress (localAddress, port);
    return ::bind (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
}

long UdpSocket::sendTo (const void* data, std::size_t size, std::uint32_t address, std::uint16_t port)
{
    if (! isOpen())
        return -1;

    const auto target = makeAddress (address, port);
#if defined (_WIN32)
    return ::sendto (handle, static_cast<const char*> (data), static_cast<int> (size), 0,
                     reinterpret_cast<const sockaddr*> (&target), sizeof (target));
#else
    // MSG_NOSIGNAL stops a failed send from raising SIGPIPE; the error comes back as -1 instead.
    return static_cast<long> (::sendto (handle, data, size, MSG_NOSIGNAL,
                                        reinterpret_cast<const sockaddr*> (&target), sizeof (target)));
#endif
}

int UdpSocket::waitUntilReadable (int timeoutMs)
{
    if (! isOpen())
        return -1;

#if defined (_WIN32)
    fd_set readable;
    FD_ZERO (&readable);
    FD_SET (static_cast<SOCKET> (handle), &readable);
    // The milliseconds are split into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
    // The first argument of select is ignored by Winsock.
    timeval timeout { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
    const int result = ::select (0, &readable, nullptr, nullptr, &timeout);
    return result > 0 ? 1 : (result == 0 ? 0 : -1);
#else
    pollfd entry { handle, POLLIN, 0 };
    for (;;)
    {
        // The same timeoutMs is passed again after an interrupted call, so a signal can lengthen
        // the total wait by up to one slice.
        const int result = ::poll (&entry, 1, timeoutMs);
        if (result < 0 && errno == EINTR)
            continue; // a signal is not a failed wait; the caller's slices are short, so restarting is fine

        if (result < 0)
            return -1;
        if (result == 0)
            return 0;
        // POLLERR counts as ready, so the following receiveFrom meets the pending error itself;
        // any other event on its own, such as POLLNVAL, gives -1.
        return (entry.revents & (POLLIN | POLLERR)) != 0 ? 1 : -1;
    }
#endif
}

long UdpSocket::receiveFrom (void* buffer, std::size_t capacity, std::uint32_t& senderAddress, std::uint16_t& senderPort)
{
    if (! isOpen())
        return -1;

    sockaddr_in sender {};
#if defined (_WIN32)
    int senderLength = sizeof (sender);
    // Windows reports WSAEMSGSIZE for a datagram that does not fit, which lands in the -1 below.
    const long received = ::recvfrom (handle, static_cast<char*> (buffer), static_cast<int> (capacity), 0,
                                      reinterpret_cast<sockaddr*> (&sender), &senderLength);
#else
    socklen_t senderLength = sizeof (sender);
    // MSG_TRUNC makes Linux report the datagram's real length, so an oversized one fails here as it
    // does on Windows instead of arriving silently cut.
    const long received = static_cast<long> (::recvfrom (handle, buffer, capacity, MSG_TRUNC,
                                                         reinterpret_cast<sockaddr*> (&sender), &senderLength));
#endif

    // With MSG_TRUNC, a 2000-byte datagram read into a 1500-byte buffer reports 2000, which is
    // more than the capacity and so gives -1.
    if (received < 0 || static_cast<std::size_t> (received) > capacity)
        return -1;

    // The sender's address and port are written only on success; on -1 the caller's variables keep
    // their old values.
    senderAddress = ntohl (sender.sin_addr.s_addr);
    senderPort = ntohs (sender.sin_port);
    return received;
}

std::uint16_t UdpSocket::localPort() const
{
    if (! isOpen())
        return 0;

    sockaddr_in local {};
#if defined (_WIN32)
    int length = sizeof (local);
#else
    socklen_t length = sizeof (local);
#endif
    // A failed getsockname also gives 0, so 0 means that no port is known.
    if (::getsockname (handle, reinterpret_cast<sockaddr*> (&local), &length) != 0)
        return 0;
    return ntohs (local.sin_port);
}

} // namespace sva::platform
