// Whole searches over real sockets: units in peer namespaces behind bridges of the test's own network.
#include "tests/discovery/DiscoveryFixture.h"
#include "tests/discovery/TestResponder.h"


using sva::test::BroadcastFixture;
using sva::test::RootChangeRecorder;
using sva::test::TestResponder;
using sva::test::PortHolder;

namespace
{
    using Units = std::vector<std::pair<juce::String, juce::String>>;

} // namespace

TEST_F (BroadcastFixture, OneInterfaceWithOneUnit)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000001"), nullptr) << topology.lastError();
    RootChangeRecorder recorder (state);
    const sva::test::NewLogLines newLines;

    EXPECT_EQ (search(), 1);
    sva::test::MessageThread::pumpUntil ([&] { return listedUnits().size() == 1; }, 2000);

    {
        const juce::ScopedLock sl (broadcast->listLock);
        EXPECT_EQ (broadcast->deviceCount, 1);
        EXPECT_EQ (broadcast->ipList[0], "10.77.1.2");
        EXPECT_EQ (broadcast->serialList[0], "SV00000001");
        EXPECT_EQ (broadcast->foundIp, "10.77.1.2");
    }

    EXPECT_EQ (listedUnits(), (Units { { "10.77.1.2", "SV00000001" } }));
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_COUNT)), 1);
    EXPECT_EQ (state.getProperty (SERIAL).toString(), "SV00000001"); // SERIAL was empty, so the first unit names it
    EXPECT_TRUE (state.getProperty (CONNECTION).isInt());
    EXPECT_EQ (static_cast<int> (state.getProperty (CONNECTION)), 1);
    EXPECT_FALSE (static_cast<bool> (state.getProperty (BROADCAST)));

    const auto broadcastValues = recorder.valuesOf (BROADCAST);
    ASSERT_GE (broadcastValues.size(), 2);
    EXPECT_TRUE (static_cast<bool> (broadcastValues.getFirst()));
    EXPECT_FALSE (static_cast<bool> (broadcastValues.getLast()));

    // The first search is a change of state: its start, its end and the unit it found.
    const auto log = newLines.get();
    ASSERT_EQ (log.size(), 3) << log.joinIntoString ("\n");
    EXPECT_TRUE (log[0].startsWith ("1:::Start Broadcast To All Interfaces:::")) << log[0];
    EXPECT_TRUE (log[1].startsWith ("1:::Ended Broadcast To All Interfaces:::")) << log[1];
    EXPECT_TRUE (log[2].startsWith ("1:::Units answering the broadcast: SV00000001 at 10.77.1.2:::")) << log[2];
}

TEST_F (BroadcastFixture, EveryInterfaceIsSearchedAtOnce)
{
    // Two subnets, one unit behind each: every exchange binds port 4028 on its own interface address, so
    // neither bind fails and both units are found.
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SVAAAAAAA1"), nullptr) << topology.lastError();
    ASSERT_NE (unitOn (2, 2, "SVBBBBBBB2"), nullptr) << topology.lastError();

    EXPECT_EQ (search(), 1);
    sva::test::MessageThread::pumpUntil ([&] { return listedUnits().size() == 2; }, 2000);

    auto units = listedUnits();
    std::sort (units.begin(), units.end());
    EXPECT_EQ (units, (Units { { "10.77.1.2", "SVAAAAAAA1" }, { "10.77.2.2", "SVBBBBBBB2" } }));
    EXPECT_EQ (broadcast->getResults().deviceCount, 2);
}

TEST_F (BroadcastFixture, TwoUnitsOnOneSubnet)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000002"), nullptr) << topology.lastError();
    ASSERT_NE (unitOn (1, 3, "SV00000003", false), nullptr) << topology.lastError();

    EXPECT_EQ (search(), 1);
    sva::test::MessageThread::pumpUntil ([&] { return listedUnits().size() == 2; }, 2000);

    auto units = listedUnits();
    std::sort (units.begin(), units.end());
    EXPECT_EQ (units, (Units { { "10.77.1.2", "SV00000002" }, { "10.77.1.3", "SV00000003" } }));

    // The list node follows the result lists' order, which is the order the replies were accepted in.
    const auto results = broadcast->getResults();
    ASSERT_EQ (results.deviceCount, 2);
    EXPECT_EQ (listedUnits()[0].first, results.ipList[0]);
    EXPECT_EQ (listedUnits()[1].first, results.ipList[1]);
}

TEST_F (BroadcastFixture, TwoAddressesInOneSubnetGiveTwoExchangesButOneEntry)
{
    // The host has two addresses on the same subnet: two exchanges go to the same broadcast address, the
    // unit answers each of them, and it is stored once.
    SVA_REQUIRE_UNIT();
    auto* unit = unitOn (1, 2, "SV00000001");
    ASSERT_NE (unit, nullptr) << topology.lastError();
    ASSERT_TRUE (topology.run ("ip addr add 10.77.1.5/24 dev svb1")) << topology.lastError();

    EXPECT_EQ (search(), 1);
    EXPECT_EQ (broadcast->getResults().deviceCount, 1);
    sva::test::MessageThread::pumpUntil ([&] { return listedUnits().size() == 1; }, 2000);
    EXPECT_EQ (listedUnits(), (Units { { "10.77.1.2", "SV00000001" } }));

    // Both requests reached the unit, one from each host address.
    EXPECT_TRUE (unit->waitForLineContaining ("\"from\":\"10.77.1.1\"", 2000));
    EXPECT_TRUE (unit->waitForLineContaining ("\"from\":\"10.77.1.5\"", 2000));
}

TEST_F (BroadcastFixture, RepeatedRepliesOfOneUnitAreOneEntry)
{
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* twice = topology.addPeer (1, 2);
    const auto* twoSerials = topology.addPeer (1, 3);
    ASSERT_TRUE (twice != nullptr && twoSerials != nullptr) << topology.lastError();

    TestResponder sameText (topology, *twice, { 0, { "SVA Sollvara:  SV00000001 v2.0", "SVA Sollvara:  SV00000001 v2.0" } });
    // One address with two serial numbers counts as two units.
    TestResponder otherText (topology, *twoSerials, { 0, { "SVA Sollvara:  SV0000000A v2.0", "SVA Sollvara:  SV0000000B v2.0" } });
    ASSERT_TRUE (sameText.ok() && otherText.ok());

    EXPECT_EQ (search(), 1);
    sva::test::MessageThread::pumpUntil ([&] { return listedUnits().size() == 3; }, 2000);

    auto units = listedUnits();
    std::sort (units.begin(), units.end());
    EXPECT_EQ (units, (Units { { "10.77.1.2", "SV00000001" }, { "10.77.1.3", "SV0000000A" }, { "10.77.1.3", "SV0000000B" } }));
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_COUNT)), 3);
}

TEST_F (BroadcastFixture, RepliesWithoutTheDeviceNameAreIgnored)
{
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* peer = topology.addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology.lastError();
    TestResponder foreign (topology, *peer, { 0, { "PRINTER Model:  0123456789", "SVAX Sollvara:  SV00000001", "xSVA:  SV00000001" } });
    ASSERT_TRUE (foreign.ok());
    RootChangeRecorder recorder (state);

    EXPECT_EQ (search(), 1);
    EXPECT_EQ (foreign.requestsSeen(), 1);
    EXPECT_EQ (broadcast->getResults().deviceCount, 0);
    EXPECT_TRUE (listedUnits().empty());
    EXPECT_FALSE (state.hasProperty (SERIAL));
    // Datagrams did arrive, so the exchange counts as a success.
    EXPECT_EQ (static_cast<int> (state.getProperty (CONNECTION)), 1);
    EXPECT_TRUE (recorder.valuesOf (DEVICE_COUNT).contains (0));
}

TEST_F (BroadcastFixture, AUnitAnsweringAfterNineTenthsOfASecondIsFound)
{
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* peer = topology.addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology.lastError();
    TestResponder late (topology, *peer, { 900, { "SVA Sollvara:  SVLATE0001 v2.0" } });
    ASSERT_TRUE (late.ok());

    EXPECT_EQ (search(), 1);
    const auto results = broadcast->getResults();
    ASSERT_EQ (results.deviceCount, 1);
    EXPECT_EQ (results.ipList[0], "10.77.1.2");
    EXPECT_EQ (results.serialList[0], "SVLATE0001");
}

TEST_F (BroadcastFixture, OnlyLoopbackFailsEmptiesTheListAndLogsTheStartOnly)
{
    // A device list left from before must be emptied by the failed search.
    auto list = state.getChildWithName (DEVICE_IP_LIST);
    ASSERT_TRUE (list.isValid());
    list.appendChild (juce::ValueTree (DEVICE_IP).setProperty (DEVICE_IP, "10.77.9.9", nullptr), nullptr);
    state.setProperty (DEVICE_COUNT, 5, nullptr);
    RootChangeRecorder recorder (state);
    const sva::test::NewLogLines newLines;

    EXPECT_EQ (search(), -1);
    sva::test::MessageThread::pumpUntil ([&] { return list.getNumChildren() == 0; }, 2000);

    EXPECT_EQ (list.getNumChildren(), 0);
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_COUNT)), 0);
    const auto broadcastValues = recorder.valuesOf (BROADCAST);
    ASSERT_EQ (broadcastValues.size(), 2);
    EXPECT_TRUE (static_cast<bool> (broadcastValues[0]));
    EXPECT_FALSE (static_cast<bool> (broadcastValues[1]));
    EXPECT_FALSE (state.hasProperty (CONNECTION));

    const auto log = newLines.get();
    ASSERT_EQ (log.size(), 1) << log.joinIntoString ("\n");
    EXPECT_TRUE (log[0].startsWith ("1:::Start Broadcast To All Interfaces:::")) << log[0];
}

TEST_F (BroadcastFixture, TheFollowedUnitStaysChoosableThroughASearchItMissesAlsoWhileItsAddressIsUnknown)
{
    // The followed unit was listed at 10.77.9.9 when it was bound. During its outage the tree names only its
    // serial, no address, and the instance still wants it; a search that only another unit answers must not
    // drop it from the menu.
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SVOTHER001"), nullptr) << topology.lastError();
    auto list = state.getChildWithName (DEVICE_IP_LIST);
    ASSERT_TRUE (list.isValid());
    list.appendChild (juce::ValueTree (DEVICE_IP).setProperty (DEVICE_IP, "10.77.9.9", nullptr).setProperty (SERIAL, "SVAWAY0001", nullptr),
                      nullptr);
    state.setProperty (SERIAL, "SVAWAY0001", nullptr);
    state.setProperty (DEVICE_IP, "", nullptr);
    broadcast->setWantedSerial ("SVAWAY0001");

    EXPECT_EQ (search(), 1);
    const auto listed = [&list] (const char* ip, const char* serial)
    {
        const auto entry = list.getChildWithProperty (SERIAL, serial);
        return entry.isValid() && entry.getProperty (DEVICE_IP).toString() == ip;
    };
    EXPECT_TRUE (sva::test::MessageThread::pumpUntil ([&] { return listed ("10.77.1.2", "SVOTHER001"); }, 2000));
    EXPECT_TRUE (listed ("10.77.9.9", "SVAWAY0001"));
    EXPECT_EQ (list.getNumChildren(), 2);
}

TEST_F (BroadcastFixture, PortHeldByAnotherSocketEndsEveryExchangeAtOnce)
{
    SVA_REQUIRE_UNIT();
    auto* unit = unitOn (1, 2, "SV00000001");
    ASSERT_NE (unit, nullptr) << topology.lastError();
    PortHolder holder (MVW::Broadcast::localPort);
    ASSERT_TRUE (holder.bound);

    EXPECT_EQ (search(), 1);
    EXPECT_EQ (broadcast->getResults().deviceCount, 0);
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_COUNT)), 0);
    EXPECT_TRUE (listedUnits().empty());
    EXPECT_FALSE (state.hasProperty (CONNECTION));
    EXPECT_FALSE (static_cast<bool> (state.getProperty (BROADCAST)));

    // Nothing was sent: the unit never saw a discovery datagram.
    EXPECT_FALSE (unit->waitForLineContaining ("\"discovery\"", 300));
}

TEST_F (BroadcastFixture, ASearchFindingFewerUnitsShowsOnlyTheNewOnes)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000002"), nullptr) << topology.lastError();
    auto* second = unitOn (1, 3, "SV00000003", false);
    ASSERT_NE (second, nullptr) << topology.lastError();

    ASSERT_EQ (search(), 1);
    ASSERT_EQ (broadcast->getResults().deviceCount, 2);

    second->stop();
    ASSERT_EQ (search(), 1);
    sva::test::MessageThread::pumpUntil ([&] { return listedUnits().size() == 1; }, 2000);

    const auto results = broadcast->getResults();
    EXPECT_EQ (results.deviceCount, 1);
    EXPECT_EQ (results.ipList[0], "10.77.1.2");
    EXPECT_EQ (results.ipList.size(), 2); // the older entry stays beyond deviceCount
    EXPECT_EQ (listedUnits(), (Units { { "10.77.1.2", "SV00000002" } }));
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_COUNT)), 1);
}

TEST_F (BroadcastFixture, ASetSerialIsNotOverwrittenByADiscoveredUnit)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000001"), nullptr) << topology.lastError();
    state.setProperty (SERIAL, "SVWANTED01", nullptr);

    EXPECT_EQ (search(), 1);
    EXPECT_EQ (state.getProperty (SERIAL).toString(), "SVWANTED01");
    EXPECT_EQ (broadcast->getResults().foundIp, "");
    EXPECT_EQ (broadcast->getResults().deviceCount, 1);
}

TEST_F (BroadcastFixture, TwoSearchesAtOnceRunOneAfterTheOther)
{
    // A second search started while one runs waits for it; had both run at once, the second one's
    // exchanges could not bind port 4028 and it would find nothing.
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000001"), nullptr) << topology.lastError();

    sva::test::BlockingCall first, second;
    std::atomic<int> firstCount { -1 }, secondCount { -1 };
    first.start ([&] { const int r = broadcast->broadcastToAllInterfaces(); firstCount = broadcast->getResults().deviceCount; return r; });
    second.start ([&] { const int r = broadcast->broadcastToAllInterfaces(); secondCount = broadcast->getResults().deviceCount; return r; });

    sva::test::MessageThread::pumpUntil ([&] { return first.finished() && second.finished(); }, 30000);
    sva::test::MessageThread::pumpFor (50);

    EXPECT_EQ (first.result.load(), 1);
    EXPECT_EQ (second.result.load(), 1);
    EXPECT_EQ (firstCount.load(), 1);
    EXPECT_EQ (secondCount.load(), 1);
    EXPECT_EQ (listedUnits(), (Units { { "10.77.1.2", "SV00000001" } }));
}

TEST_F (BroadcastFixture, ACallerAskedToExitEndsTheSearchEarly)
{
    // A responder that never pauses would keep the exchange collecting for ten seconds; a caller that is
    // asked to exit gets control back long before that.
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* peer = topology.addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology.lastError();
    TestResponder chatty (topology, *peer, { 0, { "SVA Sollvara:  SVCHATTY01 v2.0" }, 100, true });
    ASSERT_TRUE (chatty.ok());

    juce::ThreadPool reconnectPool (1);
    std::atomic<int> result { 0 };
    reconnectPool.addJob ([&] { result = broadcast->broadcastToAllInterfaces(); });

    sva::test::MessageThread::pumpUntil ([&] { return broadcast->getResults().deviceCount == 1; }, 5000);
    ASSERT_EQ (broadcast->getResults().deviceCount, 1);

    // removeAllJobs asks the running job to exit and waits; the search must be over well within the limit.
    EXPECT_TRUE (reconnectPool.removeAllJobs (true, 5000));
    EXPECT_EQ (result.load(), 1);
    chatty.stop();
}

TEST_F (BroadcastFixture, TcpQuitOnTheRootRaisesBroadcastDown)
{
    auto child = state.getOrCreateChildWithName (DNAME_ARRAY, nullptr);
    child.setProperty (TCP_QUIT, 1, nullptr);
    EXPECT_FALSE (state.hasProperty (BROADCAST_DOWN));

    state.setProperty (TCP_QUIT, 1, nullptr);
    EXPECT_TRUE (static_cast<bool> (state.getProperty (BROADCAST_DOWN)));
}

TEST_F (BroadcastFixture, TheListIsRefilledInTheTreeThatIsCurrentAfterARedirect)
{
    // A preset load replaces the tree and moves the device list node into the new one; the next search's
    // units must show up there.
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000001"), nullptr) << topology.lastError();

    juce::ValueTree loaded ("SVA");
    auto list = state.getChildWithName (DEVICE_IP_LIST);
    state.removeChild (list, nullptr);
    loaded.appendChild (list, nullptr);
    state = loaded;

    EXPECT_EQ (search(), 1);
    sva::test::MessageThread::pumpUntil ([&] { return list.getNumChildren() == 1; }, 2000);
    EXPECT_EQ (loaded.getChildWithName (DEVICE_IP_LIST).getNumChildren(), 1);
    EXPECT_EQ (loaded.getProperty (SERIAL).toString(), "SV00000001");
    EXPECT_EQ (static_cast<int> (loaded.getProperty (DEVICE_COUNT)), 1);
}

TEST_F (BroadcastFixture, ABroadcasterAdoptsADeviceListAlreadyInTheTree)
{
    broadcast.reset();
    const auto before = state.getNumChildren();
    broadcast = std::make_unique<MVW::Broadcast> ("SVA", state);
    EXPECT_EQ (state.getNumChildren(), before);
    EXPECT_EQ (state.getChild (0).getType(), DEVICE_IP_LIST);
}

TEST_F (BroadcastFixture, ABurstOfUnitsPastTheCapKeepsTheFirstOnesOnly)
{
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* peer = topology.addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology.lastError();

    // One address answering with ever new serial numbers, as a flood would.
    constexpr int repliesSent = MVW::Broadcast::maximumUnits + 72;
    TestResponder::Script script;
    script.gapMs = 1;
    for (int i = 0; i < repliesSent; ++i)
        script.replies.push_back ("SVA Sollvara:  " + juce::String::formatted ("SV%08d", i).toStdString() + " v2.0");

    TestResponder flood (topology, *peer, script);
    ASSERT_TRUE (flood.ok());

    EXPECT_EQ (search(), 1);
    const auto results = broadcast->getResults();
    ASSERT_EQ (results.deviceCount, MVW::Broadcast::maximumUnits);
    for (int i = 0; i < results.deviceCount; ++i)
        EXPECT_EQ (results.serialList[i], juce::String::formatted ("SV%08d", i));

    sva::test::MessageThread::pumpUntil ([&] { return static_cast<int> (listedUnits().size()) == MVW::Broadcast::maximumUnits; }, 2000);
    EXPECT_EQ (static_cast<int> (listedUnits().size()), MVW::Broadcast::maximumUnits);
}

TEST_F (BroadcastFixture, ASerialWithControlCharactersIsNoUnit)
{
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* peer = topology.addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology.lastError();
    TestResponder mixed (topology, *peer, { 0, { "SVA Sollvara:  SV\x01\x07\x1b" "00001 v2.0", "SVA Sollvara:  SV00000002 v2.0" } });
    ASSERT_TRUE (mixed.ok());

    EXPECT_EQ (search(), 1);
    sva::test::MessageThread::pumpUntil ([&] { return listedUnits().size() == 1; }, 2000);
    EXPECT_EQ (listedUnits(), (Units { { "10.77.1.2", "SV00000002" } }));
    EXPECT_EQ (state.getProperty (SERIAL).toString(), "SV00000002");
}
