#pragma once

#include "platform/Sockets.h"

#include <cstdint>
#include <string>

namespace sva::platform
{

/** Finds the first IPv4 address of a host: dotted IPv4 text is read at once, without any lookup; a name is
    resolved while shouldStop is asked every stopCheckIntervalMs, and a true answer gives up at once (false).
    A lookup given up while it still waits for a name server goes on by itself and cleans up after itself;
    this library may be unloaded meanwhile. The address is in network byte order. */
bool lookUpIpv4 (const std::string& host, std::uint32_t& address, const ShouldStop& shouldStop);

} // namespace sva::platform
