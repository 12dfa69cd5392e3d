/*
 * Socket helpers for the tests: a TCP exchange that sends raw request bytes and collects the
 * answer until the server closes or a deadline passes, and an IPv4 UDP endpoint that binds, sends,
 * receives with a timeout and drains. Reads wait through poll, with timeouts from
 * millisecondsUntil.
 */
#include "TestSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace sva::test
{
namespace
{
using Clock = std::chrono::steady_clock;

sockaddr_in address(const std::string& ip, uint16_t port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}
} // namespace

// Truncates to whole milliseconds: 0.4 ms left gives 0, which callers treat as expired.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string pluginRequest(const std::string& page, const std::string& host)
{
    // Connection: close asks the server to close after answering, which is what ends
    // httpExchange's read loop.
    return "GET " + page + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

bool httpExchange(const std::string& ip, uint16_t port, const std::string& request, std::string& response, int timeoutMs)
{
    response.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;

    const sockaddr_in target = address(ip, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0)
    {
        ::close(fd);
        return false;
    }

    // An empty request sends nothing, so a bare connect can be tested.
    if (!request.empty() && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0)
    {
        ::close(fd);
        return false;
    }

    char buffer[4096];
    while (true)
    {
        pollfd entry { fd, POLLIN, 0 };
        const int left = millisecondsUntil(deadline);
        // Reading ends at the deadline, on a poll timeout or error, or when recv reports close;
        // true is still returned with whatever arrived.
        if (left == 0 || ::poll(&entry, 1, left) <= 0)
            break;
        const ssize_t count = ::recv(fd, buffer, sizeof(buffer), 0);
        if (count <= 0)
            break;
        response.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return true;
}

std::string httpGet(const std::string& ip, uint16_t port, const std::string& page)
{
    std::string response;
    // Also empty when the server connected but sent nothing.
    return httpExchange(ip, port, pluginRequest(page, ip), response) ? response : std::string();
}

UdpEndpoint::~UdpEndpoint()
{
    if (fd >= 0)
        ::close(fd);
}

bool UdpEndpoint::bind(const std::string& ip, uint16_t port)
{
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
    const sockaddr_in local = address(ip, port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

uint16_t UdpEndpoint::port() const
{
    sockaddr_in local {};
    socklen_t length = sizeof(local);
    // Returns 0 when the address cannot be read, e.g. before bind.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

bool UdpEndpoint::sendTo(const std::string& ip, uint16_t port, const std::string& data)
{
    const sockaddr_in target = address(ip, port);
    return ::sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof(target))
           == static_cast<ssize_t>(data.size());
}

bool UdpEndpoint::receive(std::string& data, std::string& fromIp, int timeoutMs, uint16_t* fromPort)
{
    pollfd entry { fd, POLLIN, 0 };
    if (::poll(&entry, 1, timeoutMs) <= 0)
        return false;

    // 65536 bytes is more than any IPv4 UDP payload, so no datagram is cut short.
    char buffer[65536];
    sockaddr_in sender {};
    socklen_t length = sizeof(sender);
    const ssize_t count = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &length);
    // A count of 0 is an empty datagram and still counts as received.
    if (count < 0)
        return false;

    data.assign(buffer, static_cast<size_t>(count));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender.sin_addr, text, sizeof(text));
    fromIp = text;
    if (fromPort != nullptr)
        *fromPort = ntohs(sender.sin_port);
    return true;
}

void UdpEndpoint::drain()
{
    char buffer[65536];
    // MSG_DONTWAIT makes recv fail as soon as the queue is empty, which ends the loop.
    while (::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0)
    {
    }
}

} // namespace sva::test
