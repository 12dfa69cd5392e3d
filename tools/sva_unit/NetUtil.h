#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sva::unit
{

/** Dotted-decimal text of an IPv4 address. */
std::string ipToString(const in_addr& address);

/** Parses strict dotted-decimal IPv4 text. */
bool parseIpv4(const std::string& text, in_addr& address);

sockaddr_in makeSocketAddress(const in_addr& address, uint16_t port);

/** Owns a socket descriptor and closes it once. */
class SocketHandle
{
public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : fd(fd) {}
    ~SocketHandle() { reset(); }

    SocketHandle(SocketHandle&& other) noexcept : fd(other.release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    int release();
    void reset(int newFd = -1);

private:
    int fd = -1;
};

/** Creates a UDP socket bound to address:port. reuseAddress lets several simulated units share a port on
    different addresses of one network namespace. On failure returns an invalid handle and sets error. */
SocketHandle openUdpSocket(const in_addr& address, uint16_t port, bool reuseAddress, std::string& error);

/** The local port a socket is bound to, or 0. */
uint16_t boundPort(int fd);

/** Waits until fd is readable; returns 1 readable, 0 timeout, -1 error. EINTR counts as a timeout. */
int waitReadable(int fd, int timeoutMs);

/** Broadcast addresses of the subnet that contains the given unicast address, taken from the interface
    list: the interface's own broadcast address and the all-ones host address of its prefix (the kernel
    routes both as broadcasts). Empty when no interface's subnet contains the address. */
std::vector<in_addr> broadcastAddressesFor(const in_addr& address);

} // namespace sva::unit
