#pragma once

#include <cstddef>
#include <cstdint>

namespace sva::platform
{

/** A plain IPv4 datagram socket for the discovery exchange: broadcast permission, binding to a chosen local
    address, sending, waiting in short slices and receiving with the sender's address. Addresses are in host
    byte order. The socket closes itself when destroyed; on Windows it keeps Windows Sockets started for as
    long as it is open. */
class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();

    UdpSocket (const UdpSocket&) = delete;
    UdpSocket& operator= (const UdpSocket&) = delete;

    /** Creates the socket; false when that fails. */
    bool open();

    bool isOpen() const noexcept;

    /** Sets SO_BROADCAST; false when the option is refused. */
    bool enableBroadcast();

    /** Binds to the local address and port; 0 as the address means every local address. No address reuse
        is asked for, so the bind fails while another socket holds the port on an overlapping address. */
    bool bindTo (std::uint32_t localAddress, std::uint16_t port);

    /** Sends one datagram; returns the bytes sent or -1. */
    long sendTo (const void* data, std::size_t size, std::uint32_t address, std::uint16_t port);

    /** Waits until a datagram can be read: 1 when one can, 0 when the time passed, -1 when the wait failed. */
    int waitUntilReadable (int timeoutMs);

    /** Receives one datagram into the buffer. Returns its size, or -1 when the receive failed or the datagram
        did not fit into the buffer (the rest of it would be lost). */
    long receiveFrom (void* buffer, std::size_t capacity, std::uint32_t& senderAddress, std::uint16_t& senderPort);

    /** The local port the socket is bound to, or 0. */
    std::uint16_t localPort() const;

    void close();

private:
#if defined (_WIN32)
    std::uintptr_t handle = ~static_cast<std::uintptr_t> (0);
    bool socketsStarted = false;
#else
    int handle = -1;
#endif
};

} // namespace sva::platform
