// Which unit an instance binds: once bound it stays with its own unit and waits for it, another unit on
// the network is never taken by itself; a search passes over a device that answers the discovery but not
// its pages; and the list of units to choose from is never empty while a unit is known.
#include "tests/connection/ConnectionFixture.h"
#include <iostream>

#if ! defined (_WIN32)
 #include "tests/connection/StallingServer.h"
 #include "tests/discovery/TestResponder.h"
 #include <sys/socket.h>
 #include <unistd.h>
#endif

using namespace sva::test;

namespace
{
    const juce::String ownIp ("10.77.1.2"), otherIp ("10.77.1.3");
    const std::string ownSerial ("SVOWNUNIT1"), otherSerial ("SVOTHER001");

    /** How the instance's own unit goes away, and how it comes back. */
    enum class Away
    {
        processGone,       // its program ends (the address stays up, nothing listens); it starts again
        linkDown,          // its network link goes down and comes up again
        powerCycleNewPort  // switched off while its link is down, on again reporting to another port
    };

    const char* awayName (Away away)
    {
        switch (away)
        {
            case Away::processGone:       return "ProcessGone";
            case Away::linkDown:          return "LinkDown";
            case Away::powerCycleNewPort: return "PowerCycleNewPort";
        }
        return "Unknown";
    }

    void PrintTo (Away away, std::ostream* out) { *out << awayName (away); }

    class OwnUnitFixture : public ConnectionFixture
    {
    protected:
        void TearDown() override
        {
            processor.reset(); // before its units and network go
            ConnectionFixture::TearDown();
        }

        ChildProcess* startOwnUnit (int reportPort)
        {
#ifdef SVA_UNIT_PATH
            auto* started = topology->startUnit (*ownPeer, SVA_UNIT_PATH,
                                                 { "--bind", ownIp.toStdString(), "--serial", ownSerial,
                                                   "--report-interval-ms", "50", "--report-port", std::to_string (reportPort) });
            if (started == nullptr)
                ADD_FAILURE() << topology->lastError();
            return started;
#else
            juce::ignoreUnused (reportPort);
            return nullptr;
#endif
        }

        bool setLink (const NetTopology::Peer& peer, bool up)
        {
            return topology->run ("ip netns exec " + peer.netns + " ip link set " + peer.interfaceName + (up ? " up" : " down"));
        }

        static bool listHoldsOnlyUnitsWithSerials (const juce::ValueTree& state, const juce::String& mustHold)
        {
            const auto list = state.getChildWithName (DEVICE_IP_LIST);
            bool held = false;
            for (const auto& entry : list)
            {
                if (entry.getProperty (SERIAL).toString().isEmpty())
                    return false;
                held = held || entry.getProperty (SERIAL).toString() == mustHold;
            }
            return held;
        }

        const NetTopology::Peer* ownPeer = nullptr;
        std::unique_ptr<MVW::PluginProcessor> processor;
    };

    class OwnUnitAway : public OwnUnitFixture, public ::testing::WithParamInterface<Away> {};
} // namespace

TEST_P (OwnUnitAway, TheInstanceWaitsForItsUnitNeverBindsTheOtherAndBindsItsOwnOnReturn)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    const auto away = GetParam();

    ownPeer = topology->addPeer (1, 2);
    ASSERT_NE (ownPeer, nullptr) << topology->lastError();
    auto* own = startOwnUnit (5701);
    ASSERT_NE (own, nullptr);

    processor = std::make_unique<MVW::PluginProcessor>();
    auto& state = processor->apvts.state;
    ASSERT_TRUE (waitUntilBoundTo (*processor, ownIp));
    EXPECT_EQ (state.getProperty (SERIAL).toString(), juce::String (ownSerial));
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return processor->getOwnUnitSerial() == juce::String (ownSerial); }, 5000));
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return processor->udpReceiver->isConnected(); }, 5000)) << "no reports before the outage";

    // A second unit appears on the same network: the instance keeps to its own.
    auto* other = startUnit (3, otherSerial, { "--report-port", "5702" });
    ASSERT_NE (other, nullptr);
    MessageThread::pumpFor (500);

    switch (away)
    {
        case Away::processGone:       own->stop(); break;
        case Away::linkDown:          ASSERT_TRUE (setLink (*ownPeer, false)) << topology->lastError(); break;
        case Away::powerCycleNewPort: ASSERT_TRUE (setLink (*ownPeer, false)) << topology->lastError(); own->stop(); break;
    }

    // Long enough for the reports to time out, the probes to fail (three of 5 s each where the link is
    // down) and several searches to find the other unit. Meanwhile the host moves a knob: that value must not land on the other unit.
    bool movedKnob = false;
    juce::String boundElsewhere;
    const auto outageStart = juce::Time::getMillisecondCounterHiRes();
    MessageThread::pumpUntil ([&] {
        if (processor->currentIp == otherIp || state.getProperty (DEVICE_IP).toString() == otherIp
            || state.getProperty (SERIAL).toString() != juce::String (ownSerial))
            boundElsewhere = processor->currentIp + " / " + state.getProperty (DEVICE_IP).toString() + " / "
                           + state.getProperty (SERIAL).toString();

        if (! movedKnob && juce::Time::getMillisecondCounterHiRes() - outageStart > 10000.0)
        {
            setPlainValue (*processor, "2", 99.0f);
            movedKnob = true;
        }
        return false;
    }, 22000);

    EXPECT_TRUE (boundElsewhere.isEmpty()) << "bound (current / DEVICE_IP / SERIAL): " << boundElsewhere;
    EXPECT_TRUE (processor->currentIp.isEmpty()) << "still bound to " << processor->currentIp;
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), ownIp) << "the awaited unit's address is no longer shown";
    EXPECT_TRUE (knobValuesReceived (*other).empty()) << "the other unit received knob values";
    EXPECT_TRUE (listHoldsOnlyUnitsWithSerials (state, juce::String (ownSerial))) << "the awaited unit is not choosable";

    int expectedPort = 5701;
    switch (away)
    {
        case Away::processGone:       own = startOwnUnit (5701); break;
        case Away::linkDown:          ASSERT_TRUE (setLink (*ownPeer, true)) << topology->lastError(); break;
        case Away::powerCycleNewPort:
            own = startOwnUnit (5703);
            expectedPort = 5703;
            ASSERT_TRUE (setLink (*ownPeer, true)) << topology->lastError();
            break;
    }
    ASSERT_NE (own, nullptr);

    const bool boundAgain = MessageThread::pumpUntil ([&] {
        return processor->currentIp == ownIp && static_cast<int> (state.getProperty (DEVICE_PORT)) == expectedPort
            && processor->udpReceiver->isConnected();
    }, 20000);
    if (! boundAgain)
    {
        std::string line;
        while (own->readLine (line, 1)) {}
        for (const auto& text : own->received())
            std::cout << "own unit: " << text << "\n";
    }
    ASSERT_TRUE (boundAgain) << "not bound to its own unit again: " << processor->currentIp << " port "
                             << static_cast<int> (state.getProperty (DEVICE_PORT)) << ", receiving on "
                             << processor->udpReceiver->getBoundPort() << ", "
                             << state.getProperty (UDP_CONNECTION_REASON).toString();
    EXPECT_EQ (state.getProperty (SERIAL).toString(), juce::String (ownSerial));

    // The value set while the unit was away reaches it, and still nothing reached the other unit.
    EXPECT_TRUE (pumpReadingUnit (*own, [&] { return knobValuesReceived (*own)["2"] == "99"; }, 10000));
    EXPECT_TRUE (knobValuesReceived (*other).empty());
}

INSTANTIATE_TEST_SUITE_P (Ways, OwnUnitAway,
                          ::testing::Values (Away::processGone, Away::linkDown, Away::powerCycleNewPort),
                          [] (const ::testing::TestParamInfo<Away>& info) { return std::string (awayName (info.param)); });

TEST_F (OwnUnitFixture, ChoosingAnotherUnitInTheMenuMovesTheInstanceThere)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    ownPeer = topology->addPeer (1, 2);
    ASSERT_NE (ownPeer, nullptr) << topology->lastError();
    ASSERT_NE (startOwnUnit (5701), nullptr);

    processor = std::make_unique<MVW::PluginProcessor>();
    auto& state = processor->apvts.state;
    ASSERT_TRUE (waitUntilBoundTo (*processor, ownIp));

    ASSERT_NE (startUnit (3, otherSerial, { "--report-port", "5702" }), nullptr);

    // "Set IP Manually" with the other unit's address: the user's choice, which the instance keeps.
    std::optional<bool> answered;
    state.setProperty (DEVICE_IP, otherIp, nullptr);
    processor->connectTo (otherIp, [&answered] (bool ok) { answered = ok; });
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return answered.has_value(); }, 10000));
    EXPECT_TRUE (*answered);

    // Searches started before the choice (the DEVICE_IP change starts one) do not move it back.
    MessageThread::pumpFor (4000);
    EXPECT_EQ (processor->currentIp, otherIp);
    EXPECT_EQ (state.getProperty (SERIAL).toString(), juce::String (otherSerial));
    EXPECT_EQ (processor->getOwnUnitSerial(), juce::String (otherSerial));
}

namespace
{
    /** How a device that answers the discovery fails when it is asked for a page. */
    enum class Broken { refuses, silent, dripping };

    const char* brokenName (Broken broken)
    {
        switch (broken)
        {
            case Broken::refuses:  return "Refuses";
            case Broken::silent:   return "Silent";
            case Broken::dripping: return "DripsOneBytePerSecond";
        }
        return "Unknown";
    }

    void PrintTo (Broken broken, std::ostream* out) { *out << brokenName (broken); }

    class BrokenResponder : public OwnUnitFixture, public ::testing::WithParamInterface<Broken> {};
} // namespace

TEST_P (BrokenResponder, AnsweringTheDiscoveryFirstDoesNotKeepTheWorkingUnitFromBeingBound)
{
#if defined (_WIN32)
    GTEST_SKIP() << "the broken device is a discovery responder and a listening socket made inside a peer "
                    "namespace, which a Windows process under Wine cannot be handed (Linux runs these cases)";
#else
    SVA_CONNECTION_REQUIRES_UNIT();
    const auto broken = GetParam();

    // The broken device at 10.77.1.2 answers the discovery at once; the working unit at 10.77.1.3 a
    // little later, so that the broken one is always the first candidate.
    const auto* brokenPeer = topology->addPeer (1, 2);
    ASSERT_NE (brokenPeer, nullptr) << topology->lastError();
    TestResponder responder (*topology, *brokenPeer, { 0, { "SVA Sollvara:  SVBROKEN01 v2.0" }, 50, false });
    ASSERT_TRUE (responder.ok());

    std::unique_ptr<StallingServer> server;
    if (broken != Broken::refuses)
    {
        const int listener = topology->openSocketInside (*brokenPeer, SOCK_STREAM, 80);
        ASSERT_GE (listener, 0) << topology->lastError();
        server = std::make_unique<StallingServer> (listener, broken == Broken::dripping ? 1000 : 0, 60000);
    }

    ASSERT_NE (startUnit (3, "SVWORKING1", { "--discovery-delay-ms", "200" }), nullptr);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    processor = std::make_unique<MVW::PluginProcessor>();
    ASSERT_TRUE (waitUntilBoundTo (*processor, otherIp, 15000))
        << "bound to '" << processor->currentIp << "' instead of the working unit";
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
    RecordProperty ("bindMs", static_cast<int> (tookMs));

    EXPECT_EQ (processor->apvts.state.getProperty (SERIAL).toString(), "SVWORKING1");
    if (broken != Broken::refuses)
    {
        EXPECT_GE (server->accepted(), 1) << "the broken device was never asked: it did not come first";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P (Devices, BrokenResponder,
                          ::testing::Values (Broken::refuses, Broken::silent, Broken::dripping),
                          [] (const ::testing::TestParamInfo<Broken>& info) { return std::string (brokenName (info.param)); });

TEST_F (OwnUnitFixture, TheDeviceListHoldsTheUnitThroughAnOutageAndAfterAnAutomaticReconnect)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    ownPeer = topology->addPeer (1, 2);
    ASSERT_NE (ownPeer, nullptr) << topology->lastError();
    auto* own = startOwnUnit (5701);
    ASSERT_NE (own, nullptr);

    processor = std::make_unique<MVW::PluginProcessor>();
    auto& state = processor->apvts.state;
    ASSERT_TRUE (waitUntilBoundTo (*processor, ownIp));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return listHoldsOnlyUnitsWithSerials (state, juce::String (ownSerial)); }, 5000));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return processor->udpReceiver->isConnected(); }, 5000)) << "no reports";

    // Gone long enough for the plug-in to let it go and search (finding nothing) several times.
    own->stop();
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return processor->currentIp.isEmpty(); }, 15000));
    bool everEmpty = false;
    MessageThread::pumpUntil ([&] {
        everEmpty = everEmpty || ! listHoldsOnlyUnitsWithSerials (state, juce::String (ownSerial));
        return false;
    }, 4000);
    EXPECT_FALSE (everEmpty) << "the list lost the awaited unit during the outage";

    // Back at its address: bound again by the automatic reconnect, and still in the list.
    own = startOwnUnit (5701);
    ASSERT_NE (own, nullptr);
    ASSERT_TRUE (waitUntilBoundTo (*processor, ownIp, 20000));
    MessageThread::pumpFor (300);
    const auto list = state.getChildWithName (DEVICE_IP_LIST);
    ASSERT_EQ (list.getNumChildren(), 1);
    EXPECT_EQ (list.getChild (0).getProperty (DEVICE_IP).toString(), ownIp);
    EXPECT_EQ (list.getChild (0).getProperty (SERIAL).toString(), juce::String (ownSerial));
}
