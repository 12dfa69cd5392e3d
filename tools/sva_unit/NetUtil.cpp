/*
 * Small IPv4 socket helpers over the POSIX API: address text conversion, socket address building,
 * an owning descriptor handle, a bound UDP socket, a poll wrapper, and a getifaddrs lookup of the
 * subnet broadcast addresses for an address.
 */
#include "NetUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace sva::unit
{

std::string ipToString(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof(text)) == nullptr)
        return "0.0.0.0";
    return text;
}

bool parseIpv4(const std::string& text, in_addr& address)
{
    // inet_pton accepts only the four-part decimal form, unlike inet_aton.
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

sockaddr_in makeSocketAddress(const in_addr& address, uint16_t port)
{
    sockaddr_in socketAddress {};
    socketAddress.sin_family = AF_INET;
    // The port is converted to network byte order here; the address must already be in network
    // order.
    socketAddress.sin_port = htons(port);
    socketAddress.sin_addr = address;
    return socketAddress;
}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept
{
    // Takes over the other handle's descriptor and closes the one this handle held.
    if (this != &other)
        reset(other.release());
    return *this;
}

int SocketHandle::release()
{
    // Gives up ownership without closing, leaving this handle invalid.
    const int old = fd;
    fd = -1;
    return old;
}

void SocketHandle::reset(int newFd)
{
    if (fd >= 0)
        ::close(fd);
    fd = newFd;
}

SocketHandle openUdpSocket(const in_addr& address, uint16_t port, bool reuseAddress, std::string& error)
{
    SocketHandle socketHandle(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socketHandle.valid())
    {
        error = std::string("socket: ") + std::strerror(errno);
        return {};
    }

    const int one = 1;
    // A failed reuse setting is an error here, while the broadcast setting below is allowed to
    // fail.
    if (reuseAddress && ::setsockopt(socketHandle.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0)
    {
        error = std::string("SO_REUSEADDR: ") + std::strerror(errno);
        return {};
    }

    // Reports and replies may go to broadcast addresses when a host uses one; harmless otherwise.
    ::setsockopt(socketHandle.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));

    const sockaddr_in local = makeSocketAddress(address, port);
    if (::bind(socketHandle.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
    {
        error = "bind " + ipToString(address) + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return {};
    }

    return socketHandle;
}

uint16_t boundPort(int fd)
{
    sockaddr_in local {};
    socklen_t length = sizeof(local);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

int waitReadable(int fd, int timeoutMs)
{
    pollfd entry { fd, POLLIN, 0 };
    const int result = ::poll(&entry, 1, timeoutMs);
    if (result < 0)
        return errno == EINTR ? 0 : -1;
    if (result == 0)
        return 0;
    // POLLHUP and POLLERR count as readable so that the following recv reports the closed or
    // failed socket; any other event, such as POLLNVAL, gives -1.
    return (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : -1;
}

std::vector<in_addr> broadcastAddressesFor(const in_addr& address)
{
    std::vector<in_addr> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;

    // Converted to host order so that masks and the all-ones host address can be computed
    // arithmetically.
    const uint32_t wanted = ntohl(address.s_addr);
    // An address added without a broadcast address ("ip addr add A/24" without "brd") may report its own
    // address there; that one is already served by the primary socket.
    auto addUnique = [&result, wanted](uint32_t hostOrder) {
        in_addr candidate {};
        candidate.s_addr = htonl(hostOrder);
        const bool known = std::any_of(result.begin(), result.end(), [&](const in_addr& a) {
            return a.s_addr == candidate.s_addr;
        });
        // Skips zero, duplicates and the wanted address itself.
        if (!known && hostOrder != 0 && hostOrder != wanted)
            result.push_back(candidate);
    };

    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_netmask == nullptr)
            continue;
        // On point-to-point links the broadcast field holds the peer's address, so those
        // interfaces are skipped.
        if ((entry->ifa_flags & IFF_POINTOPOINT) != 0)
            continue;

        const uint32_t own = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        if ((own & mask) != (wanted & mask) || mask == 0xffffffffu || mask == 0xfffffffeu)
            continue;

        if ((entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr != nullptr
            && entry->ifa_broadaddr->sa_family == AF_INET)
            addUnique(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr));

        addUnique((own & mask) | ~mask);
    }

    ::freeifaddrs(list);
    return result;
}

} // namespace sva::unit
