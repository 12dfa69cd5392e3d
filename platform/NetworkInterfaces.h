#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sva::platform
{

/** One IPv4 address of a network interface. Addresses and masks are in host byte order. */
struct Ipv4InterfaceAddress
{
    std::string interfaceName;
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    bool hasBroadcast = false; // the interface can broadcast (it has a broadcast address)
};

/** Every IPv4 address of every interface that is up and is not a loopback interface, in the order in which
    the system lists them. Returns false when the system's interface table cannot be read; an empty list with
    true means the host simply has no usable interface. */
bool listIpv4Interfaces (std::vector<Ipv4InterfaceAddress>& result);

/** The address a discovery datagram goes to for this interface address: every host bit set when the
    interface has a broadcast address, else the network address (all host bits clear). A /32 address is its
    own broadcast address. */
std::uint32_t broadcastAddressOf (const Ipv4InterfaceAddress& entry);

/** Dotted decimal text of a host-byte-order IPv4 address, most significant octet first ("192.168.1.20"). */
std::string ipv4ToText (std::uint32_t hostOrderAddress);

/** Parses dotted decimal text with exactly four octets of 0 to 255; returns false for anything else. */
bool ipv4FromText (const std::string& text, std::uint32_t& hostOrderAddress);

} // namespace sva::platform
