// The interface enumeration on real interfaces of the test's own network namespace.
#include "platform/NetworkInterfaces.h"
#include "tests/support/NetTopology.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    using sva::platform::Ipv4InterfaceAddress;

    // Looks an entry up by its dotted address. Text that ipv4FromText rejects gives nullptr just
    // as an absent address does, so an ASSERT_NE on the result also catches a mistyped literal.
    const Ipv4InterfaceAddress* find (const std::vector<Ipv4InterfaceAddress>& list, const char* address)
    {
        std::uint32_t wanted = 0;
        if (! sva::platform::ipv4FromText (address, wanted))
            return nullptr;
        const auto it = std::find_if (list.begin(), list.end(), [&] (const auto& e) { return e.address == wanted; });
        return it == list.end() ? nullptr : &*it;
    }
} // namespace

TEST (InterfaceList, LoopbackAloneGivesAnEmptyList)
{
    // The vector is seeded with one entry, so an empty result shows that the call clears earlier
    // contents and that loopback is not listed.
    std::vector<Ipv4InterfaceAddress> list { Ipv4InterfaceAddress {} };
    ASSERT_TRUE (sva::platform::listIpv4Interfaces (list));
    EXPECT_TRUE (list.empty());
}

TEST (InterfaceList, ListsEveryAddressOfInterfacesThatAreUp)
{
    sva::test::NetTopology topology;
    // The checks below expect subnet N to give svbN the address 10.77.N.1, with subnet 2 on a /16
    // and the others on a /24.
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    ASSERT_TRUE (topology.addSubnet (2, 16)) << topology.lastError();
    ASSERT_TRUE (topology.addSubnet (3)) << topology.lastError();
    ASSERT_TRUE (topology.run ("ip addr add 10.77.1.7/24 dev svb1")) << topology.lastError();
    // A /32 has a mask of all ones, so its broadcast address is its own address, 10.77.4.4.
    ASSERT_TRUE (topology.run ("ip addr add 10.77.4.4/32 dev svb3")) << topology.lastError();
    // An interface that is down carries an address but is not usable.
    ASSERT_TRUE (topology.run ("ip link add svdown type bridge")) << topology.lastError();
    // The bridge is created down, so its address must stay out of the list until the link is set
    // up.
    ASSERT_TRUE (topology.run ("ip addr add 10.77.5.1/24 dev svdown")) << topology.lastError();

    std::vector<Ipv4InterfaceAddress> list;
    ASSERT_TRUE (sva::platform::listIpv4Interfaces (list));

    const auto* first = find (list, "10.77.1.1");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->interfaceName, "svb1");
    EXPECT_EQ (sva::platform::ipv4ToText (first->mask), "255.255.255.0");
    EXPECT_TRUE (first->hasBroadcast);
    EXPECT_EQ (sva::platform::ipv4ToText (sva::platform::broadcastAddressOf (*first)), "10.77.1.255");

    ASSERT_NE (find (list, "10.77.1.7"), nullptr);

    const auto* wide = find (list, "10.77.2.1");
    ASSERT_NE (wide, nullptr);
    EXPECT_EQ (sva::platform::ipv4ToText (sva::platform::broadcastAddressOf (*wide)), "10.77.255.255");

    const auto* single = find (list, "10.77.4.4");
    ASSERT_NE (single, nullptr);
    EXPECT_EQ (single->mask, 0xffffffffu);
    EXPECT_EQ (sva::platform::ipv4ToText (sva::platform::broadcastAddressOf (*single)), "10.77.4.4");

    EXPECT_EQ (find (list, "10.77.5.1"), nullptr);
    EXPECT_EQ (find (list, "127.0.0.1"), nullptr);
    // Five entries: three subnet addresses, the second address on svb1, and the /32. Loopback and
    // the down bridge are left out.
    EXPECT_EQ (list.size(), 5u);

    // Bringing the interface up makes it usable.
    ASSERT_TRUE (topology.run ("ip link set svdown up")) << topology.lastError();
    // The same vector is filled again, and the address of the bridge that is now up appears.
    ASSERT_TRUE (sva::platform::listIpv4Interfaces (list));
    EXPECT_NE (find (list, "10.77.5.1"), nullptr);

    // svdown was made by a raw command, so the test deletes it itself; the result is not checked.
    topology.run ("ip link del svdown");
}
