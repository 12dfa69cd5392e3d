// Following the unit wherever it goes: a unit that changes its address while it runs is followed there,
// with reports, panel moves and outages working afterwards; a project that names a unit that comes late
// waits for it and never drives another; and instances restored side by side each drive only their own.
#include "tests/connection/ConnectionFixture.h"

#include <set>

using namespace sva::test;

namespace
{
    const std::string movingSerial ("SVMOVING01");

    std::string describe (MVW::PluginProcessor& p)
    {
        const auto& state = p.apvts.state;
        return (p.currentIp + " DEVICE_IP " + state.getProperty (DEVICE_IP).toString() + " port " + state.getProperty (DEVICE_PORT).toString()
                + " CONNECTION " + state.getProperty (CONNECTION).toString() + " searching " + state.getProperty (DEVICE_FINDER_SEARCHING).toString()
                + " UDP_CONNECTED " + state.getProperty (UDP_CONNECTED).toString() + " listening " + juce::String (p.udpReceiver->getListeningPort())
                + " pending " + juce::String ((int) p.reconnectPending.load())).toStdString();
    }

    /** The link is never shown live while this program holds no report socket for the unit. */
    bool claimsLinkWithoutSocket (MVW::PluginProcessor& processor)
    {
        const auto& state = processor.apvts.state;
        const bool claimed = static_cast<bool> (state.getProperty (UDP_CONNECTED, false))
                          && static_cast<bool> (state.getProperty (CONNECTION));
        return claimed && (processor.udpReceiver->getListeningPort() == 0 || static_cast<int> (state.getProperty (DEVICE_PORT)) < 1);
    }

    class MovingUnit : public ConnectionFixture, public ::testing::WithParamInterface<int>
    {
    protected:
        void TearDown() override
        {
            processor.reset();
            ConnectionFixture::TearDown();
        }

        /** Gives the unit's namespace a new address in place of the old one, as a new lease would. */
        bool moveUnit (const NetTopology::Peer& peer, const std::string& from, const std::string& to)
        {
            return topology->run ("ip -n " + peer.netns + " addr del " + from + "/24 dev " + peer.interfaceName
                                  + " && ip -n " + peer.netns + " addr add " + to + "/24 dev " + peer.interfaceName);
        }

        /** Pumps until the predicate holds, failing at once if the link is ever claimed without a socket. */
        bool pumpWatching (const std::function<bool()>& predicate, int timeoutMs)
        {
            bool claimed = false;
            const bool held = MessageThread::pumpUntil ([&] {
                claimed = claimed || claimsLinkWithoutSocket (*processor);
                return claimed || predicate();
            }, timeoutMs);
            EXPECT_FALSE (claimed) << "UDP_CONNECTED and CONNECTION said connected while no report socket was held";
            return held && ! claimed;
        }

        bool followsAt (const juce::String& ip)
        {
            const auto& state = processor->apvts.state;
            return processor->currentIp == ip && state.getProperty (DEVICE_IP).toString() == ip
                && static_cast<int> (state.getProperty (DEVICE_PORT)) == 5005
                && processor->udpReceiver->getListeningPort() == 5005
                && static_cast<bool> (state.getProperty (UDP_CONNECTED, false))
                && static_cast<bool> (state.getProperty (CONNECTION));
        }

        std::unique_ptr<MVW::PluginProcessor> processor;
    };
} // namespace

TEST_P (MovingUnit, TheInstanceFollowsItsUnitToEachNewAddressAndStaysLive)
{
    SVA_CONNECTION_REQUIRES_UNIT();
#ifdef SVA_UNIT_PATH
    const int moves = GetParam();
    const auto* peer = topology->addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology->lastError();
    // Bound to every address of its namespace, so that it serves on whichever address the namespace has.
    auto* unit = topology->startUnit (*peer, SVA_UNIT_PATH, { "--serial", movingSerial, "--report-interval-ms", "50" });
    ASSERT_NE (unit, nullptr) << topology->lastError();

    processor = std::make_unique<MVW::PluginProcessor>();
    std::string address = peer->address;
    ASSERT_TRUE (pumpWatching ([&] { return followsAt (address); }, 30000)) << "never bound at " << address << ": " << describe (*processor);

    for (int move = 1; move <= moves; ++move)
    {
        const auto next = NetTopology::peerAddress (1, 20 + move);
        ASSERT_TRUE (moveUnit (*peer, address, next)) << topology->lastError();
        const auto movedAt = juce::Time::getMillisecondCounterHiRes();
        address = next;

        // Followed within the time the heartbeat and one search take, with a generous margin for a loaded
        // machine; the bench prints the real figures.
        ASSERT_TRUE (pumpWatching ([&] { return followsAt (address); }, 15000)) << "not followed to " << address << ": " << describe (*processor);
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - movedAt;
        EXPECT_LT (tookMs, 12000.0) << "move " << move;
        EXPECT_EQ (processor->apvts.state.getProperty (SERIAL).toString(), juce::String (movingSerial));

        // Nothing stale undoes it: a check started for the old address publishes no port and no flag.
        pumpWatching ([] { return false; }, 4000);
        EXPECT_TRUE (followsAt (address)) << "the link did not stay live at " << address << " after move " << move
                                          << "; DEVICE_PORT " << static_cast<int> (processor->apvts.state.getProperty (DEVICE_PORT));

        // The unit's panel reaches the host from the new address.
        const float turned = 40.0f + (float) move;
        ASSERT_TRUE (unit->sendLine ("turn 3 " + std::to_string ((int) turned)));
        EXPECT_TRUE (pumpWatching ([&] { return plainValue (*processor, "3") == turned; }, 5000))
            << "a panel move after move " << move << " never reached the host";
        ASSERT_TRUE (unit->sendLine ("release 3"));
    }

    // An outage after the move is noticed, and a value set meanwhile reaches the unit when it is back.
    ASSERT_TRUE (topology->run ("ip -n " + peer->netns + " link set " + peer->interfaceName + " down")) << topology->lastError();
    EXPECT_TRUE (pumpWatching ([&] {
        return ! static_cast<bool> (processor->apvts.state.getProperty (CONNECTION))
            && ! static_cast<bool> (processor->apvts.state.getProperty (UDP_CONNECTED, true));
    }, 10000)) << "the outage was not noticed";
    setPlainValue (*processor, "5", 77.25f);
    MessageThread::pumpFor (500);
    ASSERT_TRUE (topology->run ("ip -n " + peer->netns + " link set " + peer->interfaceName + " up")) << topology->lastError();

    EXPECT_TRUE (pumpReadingUnit (*unit, [&] { return knobValuesReceived (*unit)["5"] == "77.25"; }, 30000))
        << "the value set during the outage never reached the unit";
    EXPECT_TRUE (pumpWatching ([&] { return followsAt (address); }, 30000)) << "not live again after the outage";
#endif
}

INSTANTIATE_TEST_SUITE_P (Moves, MovingUnit, ::testing::Values (1, 2),
                          [] (const auto& info) { return info.param == 1 ? std::string ("Once") : std::string ("Twice"); });

namespace
{
    class LateNamedUnit : public ConnectionFixture, public ::testing::WithParamInterface<int> {};
} // namespace

TEST_P (LateNamedUnit, TheNamedUnitIsBoundAndTheOtherNeverGetsAValue)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    const int lateMs = GetParam();
    auto* other = startUnit (3, "SVOTHER001");
    ASSERT_NE (other, nullptr);

    const auto saved = stateNaming ("SVNAMED001");
    MVW::PluginProcessor processor;
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    // While the named unit is away, the other one is never bound and hears nothing from this instance, but
    // the menu offers it.
    bool boundOther = false, otherListed = false;
    const auto watchWhileWaiting = [&] {
        boundOther = boundOther || processor.currentIp == "10.77.1.3" || processor.getOwnUnitSerial() == "SVOTHER001";
        for (const auto& entry : processor.apvts.state.getChildWithName (DEVICE_IP_LIST))
            otherListed = otherListed || entry.getProperty (SERIAL).toString() == "SVOTHER001";
        return false;
    };
    MessageThread::pumpUntil (watchWhileWaiting, lateMs);
    auto* named = startUnit (2, "SVNAMED001");
    ASSERT_NE (named, nullptr);

    EXPECT_TRUE (MessageThread::pumpUntil ([&] { watchWhileWaiting(); return isBoundTo (processor, "10.77.1.2"); }, 30000));
    EXPECT_FALSE (boundOther) << "the other unit was bound while the named one was away";
    if (lateMs >= 3000)
    {
        EXPECT_TRUE (otherListed) << "the menu did not offer the other unit";
    }

    ASSERT_TRUE (pumpReadingUnit (*named, [&] { return knobValuesReceived (*named).size() == projectValues().size(); }, 10000));
    for (const auto& knob : projectValues())
        EXPECT_EQ (knobValuesReceived (*named).at (knob.id), knob.asSent) << knob.id;

    // The host moves a knob: it reaches the named unit only.
    setPlainValue (processor, "2", 123.5f);
    EXPECT_TRUE (pumpReadingUnit (*named, [&] { return knobValuesReceived (*named)["2"] == "123.5"; }, 5000));
    MessageThread::pumpFor (300);
    EXPECT_TRUE (knobValuesReceived (*other).empty()) << knobValuesReceived (*other).size() << " values reached the other unit";
}

INSTANTIATE_TEST_SUITE_P (Late, LateNamedUnit, ::testing::Values (1000, 3000, 6000),
                          [] (const auto& info) { return std::to_string (info.param) + "ms"; });

namespace
{
    /** A host state naming the unit, with every knob at base plus its number. */
    juce::MemoryBlock stateWithValues (const juce::String& serial, float base)
    {
        MVW::PluginProcessor source;
        for (int knob = 1; knob <= 7; ++knob)
        {
            auto* parameter = source.apvts.getParameter (juce::String (knob));
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (base + (float) knob));
        }
        source.apvts.state.setProperty (SERIAL, serial, nullptr);

        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }

    /** Every knob value text the unit received after its line number `from`. */
    std::vector<std::string> valuesReceivedSince (ChildProcess& unit, size_t from)
    {
        std::string line;
        while (unit.readLine (line, 1)) {}

        std::vector<std::string> values;
        for (size_t i = from; i < unit.received().size(); ++i)
        {
            const auto event = juce::JSON::parse (juce::String (unit.received()[i]));
            if (event.getProperty ("event", {}).toString() != "knob")
                continue;
            if (const auto* pairs = event.getProperty ("pairs", {}).getArray())
                for (const auto& pair : *pairs)
                    if (pair.size() == 2 && pair[0].toString() != "0")
                        values.push_back (pair[1].toString().toStdString());
        }
        return values;
    }
} // namespace

TEST_F (ConnectionFixture, TwoInstancesRestoredAtOnceEachDriveOnlyTheirOwnUnit)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    // Both units report to port 5005, as two units of one studio do.
    auto* first = startUnit (2, "SVFIRST001");
    auto* second = startUnit (3, "SVSECOND02");
    ASSERT_TRUE (first != nullptr && second != nullptr);

    const auto firstState = stateWithValues ("SVFIRST001", 10.0f);   // 11 .. 17
    const auto secondState = stateWithValues ("SVSECOND02", 100.0f); // 101 .. 107
    const std::set<std::string> firstValues { "11", "12", "13", "14", "15", "16", "17", "31.5" };
    const std::set<std::string> secondValues { "101", "102", "103", "104", "105", "106", "107", "131.5" };

    constexpr int runs = 20;
    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        const auto firstFrom = first->received().size(), secondFrom = second->received().size();
        {
            // Built and restored back to back, as a host opening a project does.
            MVW::PluginProcessor a;
            a.setStateInformation (firstState.getData(), static_cast<int> (firstState.getSize()));
            MVW::PluginProcessor b;
            b.setStateInformation (secondState.getData(), static_cast<int> (secondState.getSize()));

            ASSERT_TRUE (MessageThread::pumpUntil ([&] {
                return isBoundTo (a, "10.77.1.2") && isBoundTo (b, "10.77.1.3");
            }, 30000)) << "a: " << describe (a) << "\nb: " << describe (b);

            setPlainValue (a, "3", 31.5f);
            setPlainValue (b, "3", 131.5f);
            ASSERT_TRUE (MessageThread::pumpUntil ([&] {
                const auto toFirst = valuesReceivedSince (*first, firstFrom);
                const auto toSecond = valuesReceivedSince (*second, secondFrom);
                return std::count (toFirst.begin(), toFirst.end(), "31.5") > 0
                    && std::count (toSecond.begin(), toSecond.end(), "131.5") > 0;
            }, 10000));
        }
        MessageThread::pumpFor (50);

        for (const auto& value : valuesReceivedSince (*first, firstFrom))
            EXPECT_TRUE (firstValues.count (value) == 1) << "the first unit got " << value;
        for (const auto& value : valuesReceivedSince (*second, secondFrom))
            EXPECT_TRUE (secondValues.count (value) == 1) << "the second unit got " << value;
        if (HasFailure())
            break;
    }
}
