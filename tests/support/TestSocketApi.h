#pragma once

// The few socket calls test code makes directly (servers, blockers), under one set of names on Linux and
// Windows. Handles are kept in an int, as the tests always did: Windows socket handles are small numbers.

#if defined (_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <winsock2.h>
 #include <ws2tcpip.h>
#else
 #include <arpa/inet.h>
 #include <netinet/in.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace sva::test
{

#if defined (_WIN32)
using PollEntry = WSAPOLLFD;
constexpr int noSignalFlag = 0;

/** A socket of this process, with Windows Sockets started first (once per process). */
inline int openSocket (int family, int type, int protocol)
{
    static const bool started = [] { WSADATA data {}; return WSAStartup (MAKEWORD (2, 2), &data) == 0; }();
    return started ? static_cast<int> (::socket (family, type, protocol)) : -1;
}

inline int closeSocket (int s) { return ::closesocket (static_cast<SOCKET> (s)); }
inline int pollSockets (PollEntry* entries, unsigned long count, int timeoutMs) { return ::WSAPoll (entries, count, timeoutMs); }
inline int acceptConnection (int listener) { return static_cast<int> (::accept (static_cast<SOCKET> (listener), nullptr, nullptr)); }
#else
using PollEntry = pollfd;
constexpr int noSignalFlag = MSG_NOSIGNAL;

/** A socket of this process, closed on exec so that child processes never inherit it. */
inline int openSocket (int family, int type, int protocol) { return ::socket (family, type | SOCK_CLOEXEC, protocol); }
inline int closeSocket (int s) { return ::close (s); }
inline int pollSockets (PollEntry* entries, unsigned long count, int timeoutMs) { return ::poll (entries, count, timeoutMs); }
inline int acceptConnection (int listener) { return ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC); }
#endif

inline long sendBytes (int s, const void* data, std::size_t size)
{
    return static_cast<long> (::send (s, static_cast<const char*> (data), static_cast<int> (size), noSignalFlag));
}

inline long receiveBytes (int s, void* buffer, std::size_t size)
{
    return static_cast<long> (::recv (s, static_cast<char*> (buffer), static_cast<int> (size), 0));
}

inline int setIntOption (int s, int level, int option, int value)
{
    return ::setsockopt (s, level, option, reinterpret_cast<const char*> (&value), sizeof (value));
}

/** A TCP socket listening on this IPv4 address and port (0: any free port), or -1; boundPort gets the port. */
inline int openTcpListener (const char* address, int port, int& boundPort)
{
    const int listener = openSocket (AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        return -1;

    setIntOption (listener, SOL_SOCKET, SO_REUSEADDR, 1);

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons (static_cast<uint16_t> (port));
    ::inet_pton (AF_INET, address, &local.sin_addr);

    socklen_t length = sizeof (local);
    if (::bind (listener, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0 || ::listen (listener, 64) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&local), &length) != 0)
    {
        closeSocket (listener);
        return -1;
    }

    boundPort = ntohs (local.sin_port);
    return listener;
}

/** The query of an HTTP request's first line "GET /page?QUERY HTTP/1.1", or "" without one. */
inline std::string queryOfRequest (const std::string& bytes)
{
    const auto line = bytes.substr (0, bytes.find ("\r\n"));
    const auto mark = line.find ('?');
    const auto end = line.rfind (' ');
    return (mark == std::string::npos || end == std::string::npos || end < mark) ? std::string() : line.substr (mark + 1, end - mark - 1);
}

} // namespace sva::test
