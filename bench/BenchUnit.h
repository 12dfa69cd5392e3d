#pragma once

#include "tests/support/NetTopology.h"

#include <cstdio>
#include <string>

namespace sva::bench
{

struct ReportingUnit
{
    const sva::test::NetTopology::Peer* peer = nullptr;
    sva::test::ChildProcess* unit = nullptr; // nullptr when the network could not be built
};

/** A simulated unit at 10.77.1.2 on a subnet of its own, reporting every 100 ms. When the network cannot be
    built, says why on stderr and returns no unit. */
inline ReportingUnit startReportingUnit (sva::test::NetTopology& topology, const std::string& unitPath, const std::string& serial)
{
    ReportingUnit started;
    started.peer = topology.addSubnet (1) ? topology.addPeer (1, 2) : nullptr;
    if (started.peer != nullptr)
        started.unit = topology.startUnit (*started.peer, unitPath, { "--serial", serial, "--report-interval-ms", "100" });
    if (started.unit == nullptr)
        std::fprintf (stderr, "cannot build the test network: %s\n", topology.lastError().c_str());
    return started;
}

} // namespace sva::bench
