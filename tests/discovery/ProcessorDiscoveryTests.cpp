// A whole processor finding units behind two interfaces, and being destroyed in the middle of a search.
#include "modules/mvw_broadcast/Broadcast.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "plugin/processor/PluginProcessor.h"
#include "tests/discovery/DiscoveryFixture.h"
#include "tests/discovery/TestResponder.h"

namespace
{
    using Units = std::vector<std::pair<juce::String, juce::String>>;

    Units listedUnits (const juce::ValueTree& state)
    {
        Units units;
        for (const auto& entry : state.getChildWithName (DEVICE_IP_LIST))
            units.emplace_back (entry.getProperty (DEVICE_IP).toString(), entry.getProperty (SERIAL).toString());
        std::sort (units.begin(), units.end());
        return units;
    }
} // namespace

TEST (ProcessorDiscovery, TheTreeCarriesTheDeviceListAndTheNameArrayAfterTheParameters)
{
    MVW::PluginProcessor processor;
    const auto& state = processor.apvts.state;

    ASSERT_NE (processor.broadcast, nullptr);
    ASSERT_NE (processor.tcpIp, nullptr);
    ASSERT_NE (processor.deviceFinder, nullptr);

    const auto list = state.getChildWithName (DEVICE_IP_LIST);
    const auto names = state.getChildWithName (DNAME_ARRAY);
    ASSERT_TRUE (list.isValid() && names.isValid());
    EXPECT_EQ (state.indexOf (list), 9);
    EXPECT_EQ (state.indexOf (names), 10);
    EXPECT_EQ (list.getNumChildren(), 0);
}

TEST (ProcessorDiscovery, UnitsBehindTwoInterfacesAreListedAndTheWantedOneIsPicked)
{
    SVA_REQUIRE_UNIT();
#ifdef SVA_UNIT_PATH
    sva::test::NetTopology topology;
    ASSERT_TRUE (topology.addSubnet (1) && topology.addSubnet (2)) << topology.lastError();
    const auto* first = topology.addPeer (1, 2);
    const auto* second = topology.addPeer (2, 2);
    ASSERT_TRUE (first != nullptr && second != nullptr) << topology.lastError();
    ASSERT_NE (topology.startUnit (*first, SVA_UNIT_PATH, { "--serial", "SVFIRST001" }), nullptr) << topology.lastError();
    ASSERT_NE (topology.startUnit (*second, SVA_UNIT_PATH, { "--serial", "SVSECOND02", "--report-port", "6002" }), nullptr)
        << topology.lastError();

    // The processor starts searching on its own; the unit it wants is named while that search runs, as a
    // host restoring a project does.
    MVW::PluginProcessor processor;
    auto& state = processor.apvts.state;
    processor.setKnownSerial ("SVSECOND02");

    ASSERT_TRUE (sva::test::MessageThread::pumpUntil ([&] {
        return static_cast<bool> (state.getProperty (CONNECTION)) && processor.currentIp.isNotEmpty();
    }, 20000));

    EXPECT_EQ (listedUnits (state), (Units { { "10.77.1.2", "SVFIRST001" }, { "10.77.2.2", "SVSECOND02" } }));
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), "10.77.2.2");
    EXPECT_EQ (processor.currentIp, "10.77.2.2");
    EXPECT_EQ (state.getProperty (SERIAL).toString(), "SVSECOND02");
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_PORT)), 6002);
    EXPECT_FALSE (static_cast<bool> (state.getProperty (DEVICE_FINDER_SEARCHING)));
#endif
}

TEST (ProcessorDiscovery, AProcessorDestroyedDuringASearchGoesAtOnce)
{
    // A responder that never pauses keeps a search collecting for ten seconds; destroying the processor
    // asks its reconnect job to exit, and the search must let go long before that.
    sva::test::NetTopology topology;
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* peer = topology.addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology.lastError();
    sva::test::TestResponder chatty (topology, *peer, { 0, { "SVA Sollvara:  SVCHATTY01 v2.0" }, 100, true });
    ASSERT_TRUE (chatty.ok());

    auto processor = std::make_unique<MVW::PluginProcessor>();
    processor->reconnectPool.addJob ([p = processor.get()] { p->deviceFinder->findDevice(); });
    ASSERT_TRUE (sva::test::MessageThread::pumpUntil ([&] { return chatty.requestsSeen() > 0; }, 5000));
    sva::test::MessageThread::pumpFor (200);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;

    // Half the search's ten seconds: a deadline that a destruction of some 150 ms meets on a loaded machine.
    EXPECT_LT (elapsedMs, 5000.0) << "the search held the processor's destruction";
    chatty.stop();
}

TEST (ProcessorDiscovery, TwoInstancesBothBindAndBothListEveryUnitThatAnswered)
{
    // Two instances of one process start together; two units answer, one of them 400 ms after the other.
    // Both instances are bound, and each device list holds both units, however soon the choice was clear.
    SVA_REQUIRE_UNIT();
#ifdef SVA_UNIT_PATH
    sva::test::NetTopology topology;
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* first = topology.addPeer (1, 2);
    const auto* second = topology.addPeer (1, 3);
    ASSERT_TRUE (first != nullptr && second != nullptr) << topology.lastError();
    ASSERT_NE (topology.startUnit (*first, SVA_UNIT_PATH, { "--serial", "SVFIRST001" }), nullptr) << topology.lastError();
    ASSERT_NE (topology.startUnit (*second, SVA_UNIT_PATH, { "--serial", "SVLATER002", "--report-port", "6002",
                                                            "--discovery-delay-ms", "400" }), nullptr)
        << topology.lastError();

    MVW::PluginProcessor one, two;
    const auto bound = [] (MVW::PluginProcessor& p)
    {
        return static_cast<bool> (p.apvts.state.getProperty (CONNECTION)) && p.currentIp.isNotEmpty();
    };
    ASSERT_TRUE (sva::test::MessageThread::pumpUntil ([&] { return bound (one) && bound (two); }, 30000));
    sva::test::MessageThread::pumpUntil ([&] {
        return listedUnits (one.apvts.state).size() == 2 && listedUnits (two.apvts.state).size() == 2;
    }, 5000);

    const Units both { { "10.77.1.2", "SVFIRST001" }, { "10.77.1.3", "SVLATER002" } };
    for (auto* processor : { &one, &two })
    {
        EXPECT_EQ (listedUnits (processor->apvts.state), both);
        EXPECT_TRUE (processor->currentIp == "10.77.1.2" || processor->currentIp == "10.77.1.3") << processor->currentIp;
    }
#endif
}
