/*
 * Lists the host's usable IPv4 interface addresses and converts between host-order addresses and
 * dotted text. On Linux the list comes straight from getifaddrs, skipping interfaces that are down
 * or loopback. On Windows the IP address table supplies each address and mask, and a row is kept
 * only when the adapter list also names that address, which gives the adapter name. Every listed
 * address and mask is turned into host byte order, the form that broadcastAddressOf, ipv4ToText
 * and ipv4FromText all work in.
 */
#include "platform/NetworkInterfaces.h"

#include <cstdio>
#include <cstdlib>

#if defined (_WIN32)
 #include <winsock2.h>
 #include <ws2tcpip.h>
 #include <iphlpapi.h>
#else
 #include <arpa/inet.h>
 #include <ifaddrs.h>
 #include <net/if.h>
 #include <netinet/in.h>
#endif

namespace sva::platform
{

std::uint32_t broadcastAddressOf (const Ipv4InterfaceAddress& entry)
{
    const auto network = entry.address & entry.mask;
    return entry.hasBroadcast ? (network | ~entry.mask) : network;
}

std::string ipv4ToText (std::uint32_t a)
{
    char text[16];
    // Octets are taken from the most significant byte down, so 0xC0A80114 prints as 192.168.1.20.
    std::snprintf (text, sizeof (text), "%u.%u.%u.%u",
                   (a >> 24) & 0xffu, (a >> 16) & 0xffu, (a >> 8) & 0xffu, a & 0xffu);
    return text;
}

bool ipv4FromText (const std::string& text, std::uint32_t& hostOrderAddress)
{
    std::uint32_t result = 0;
    int octets = 0;
    std::size_t i = 0;

    while (octets < 4)
    {
        std::uint32_t value = 0;
        std::size_t digits = 0;
        // The limit of four lets one digit too many be read, so 1234 is rejected below rather than
        // split into two octets; leading zeros pass, so 010 reads as 10.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4)
        {
            value = value * 10 + static_cast<std::uint32_t> (text[i] - '0');
            ++i;
            ++digits;
        }

        if (digits == 0 || digits > 3 || value > 255)
            return false;

        result = (result << 8) | value;
        ++octets;

        if (octets < 4)
        {
            // A dot must follow each of the first three octets; 10.0.0 fails here on reaching the
            // end of the text.
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }

    // Anything after the fourth octet, such as a trailing dot or space, makes the whole text
    // invalid.
    if (i != text.size())
        return false;

    hostOrderAddress = result;
    return true;
}

#if defined (_WIN32)

namespace
{
    // The adapter list names its addresses as text; up to four dot-separated numbers, each modulo 256,
    // placed from the most significant byte down.
    std::uint32_t adapterAddressFromText (const char* text)
    {
        std::uint32_t result = 0;
        int shift = 24;
        const char* p = text;

        while (*p != '\0' && shift >= 0)
        {
            const auto value = static_cast<std::uint32_t> (std::strtoul (p, nullptr, 10)) % 256u;
            result |= value << shift;
            shift -= 8;
            while (*p != '\0' && *p != '.')
                ++p;
            if (*p == '.')
                ++p;
        }

        return result;
    }

    // Both tables report the size they need; five calls are plenty for a table that keeps growing.
    template <typename Call>
    std::vector<unsigned char> readTable (Call call, DWORD tooSmall, bool& ok)
    {
        std::vector<unsigned char> buffer;
        ULONG size = 0;
        ok = false;

        for (int attempt = 0; attempt < 5; ++attempt)
        {
            // The first call passes no buffer and a size of zero, so the system answers with the
            // size it needs; the buffer is then grown to that size and the call repeated.
            const DWORD result = call (buffer.empty() ? nullptr : buffer.data(), &size);
            if (result == NO_ERROR)
            {
                ok = true;
                return buffer;
            }
            // Any error other than the table's own too-small code ends the attempt at once with an
            // empty buffer and ok left false.
            if (result != tooSmall)
                return {};
            buffer.assign (size, 0);
        }

        return {};
    }
} // namespace

bool listIpv4Interfaces (std::vector<Ipv4InterfaceAddress>& result)
{
    result.clear();

    bool tableOk = false;
    auto table = readTable ([] (unsigned char* data, ULONG* size)
                            { return GetIpAddrTable (reinterpret_cast<PMIB_IPADDRTABLE> (data), size, FALSE); },
                            ERROR_INSUFFICIENT_BUFFER, tableOk);
    if (! tableOk)
        return false;

    bool adaptersOk = false;
    auto adapters = readTable ([] (unsigned char* data, ULONG* size)
                               { return GetAdaptersInfo (reinterpret_cast<PIP_ADAPTER_INFO> (data), size); },
                               ERROR_BUFFER_OVERFLOW, adaptersOk);

    const auto* rows = reinterpret_cast<const MIB_IPADDRTABLE*> (table.data());
    for (DWORD r = 0; r < rows->dwNumEntries; ++r)
    {
        const auto& row = rows->table[r];
        // Table rows hold network byte order; converting here matches the host-order value that
        // adapterAddressFromText produces.
        const auto address = ntohl (row.dwAddr);

        // Only addresses that an adapter lists are usable; the loopback address belongs to none.
        const IP_ADAPTER_INFO* owner = nullptr;
        if (adaptersOk)
            for (auto* adapter = reinterpret_cast<const IP_ADAPTER_INFO*> (adapters.data());
                 adapter != nullptr && owner == nullptr; adapter = adapter->Next)
                for (auto* ip = &adapter->IpAddressList; ip != nullptr; ip = ip->Next)
                    if (adapterAddressFromText (ip->IpAddress.String) == address)
                    {
                        owner = adapter;
                        break;
                    }

        if (owner == nullptr)
            continue;

        // A nonzero broadcast field marks the row as able to broadcast; the mask is converted to
        // host order like the address.
        result.push_back ({ owner->AdapterName, address, ntohl (row.dwMask), row.dwBCastAddr != 0 });
    }

    return true;
}

#else

bool listIpv4Interfaces (std::vector<Ipv4InterfaceAddress>& result)
{
    result.clear();

    ifaddrs* list = nullptr;
    if (getifaddrs (&list) != 0)
        return false;

    for (const auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;

        Ipv4InterfaceAddress item;
        item.interfaceName = entry->ifa_name != nullptr ? entry->ifa_name : "";
        item.address = ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_addr)->sin_addr.s_addr);
        // With no netmask the address counts as /32, so broadcastAddressOf returns the address
        // itself.
        item.mask = entry->ifa_netmask != nullptr
                        ? ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_netmask)->sin_addr.s_addr)
                        : 0xffffffffu;
        // Both the broadcast flag and an actual broadcast address are needed before the entry
        // counts as able to broadcast.
        item.hasBroadcast = (entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr != nullptr;
        result.push_back (item);
    }

    // The list is freed only after every entry has been copied, since the interface names point
    // into it.
    freeifaddrs (list);
    return true;
}

#endif

} // namespace sva::platform
