// Several instances of one process searching through the shared discovery exchange: one datagram for
// searches at the same time, every reply for every instance, a flood that cannot hide the wanted unit, the
// port held by another program, and a log that tells changes only.
#include "modules/mvw_broadcast/DiscoveryExchange.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "plugin/editor/LinkStatus.h"
#include "tests/discovery/DiscoveryFixture.h"
#include "tests/discovery/TestResponder.h"


using sva::test::BroadcastFixture;
using sva::test::TestResponder;
using sva::test::PortHolder;

namespace
{
    using Units = std::vector<std::pair<juce::String, juce::String>>;

    /** Another instance of the process: its own state tree and broadcaster. */
    struct OtherInstance
    {
        OtherInstance()
        {
            state.setProperty (DEVICE_NAME, "SVA", nullptr);
            broadcast = std::make_unique<MVW::Broadcast> ("SVA", state);
        }

        juce::ValueTree state { "SVA" };
        std::unique_ptr<MVW::Broadcast> broadcast;
    };

    /** How many lines of a simulated unit's output report a discovery datagram. */
    int discoveriesSeenBy (sva::test::ChildProcess& unit, int settleMs)
    {
        std::string line;
        while (unit.readLine (line, settleMs)) {}

        int count = 0;
        for (const auto& received : unit.received())
            if (received.find ("\"discovery\"") != std::string::npos)
                ++count;
        return count;
    }


    /** Lets a number of callers start together: each one waits until all have arrived (bounded in time). */
    struct StartTogether
    {
        explicit StartTogether (int numCallersToWaitFor) : numCallers (numCallersToWaitFor) {}

        void arriveAndWait()
        {
            ++arrived;
            const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 10000.0;
            while (arrived.load() < numCallers && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
                juce::Thread::sleep (1);
        }

        const int numCallers;
        std::atomic<int> arrived { 0 };
    };

    juce::StringArray linesContaining (const juce::StringArray& lines, const juce::String& text)
    {
        juce::StringArray found;
        for (const auto& line : lines)
            if (line.contains (text))
                found.add (line);
        return found;
    }
} // namespace

namespace
{
    /** This fixture's broadcaster and a second instance's, counting the exchange's work from the start. */
    class TwoInstances : public BroadcastFixture
    {
    protected:
        OtherInstance other;
        const MVW::DiscoveryExchange::Counts before = MVW::DiscoveryExchange::getCounts();
    };
} // namespace

TEST_F (TwoInstances, SearchingAtOnceShareOneDatagramAndBothGetTheReply)
{
    SVA_REQUIRE_UNIT();
    auto* unit = unitOn (1, 2, "SV00000001");
    ASSERT_NE (unit, nullptr) << topology.lastError();

    sva::test::BlockingCall first, second;
    StartTogether together (2);
    first.start ([this, &together] { together.arriveAndWait(); return broadcast->broadcastToAllInterfaces(); });
    second.start ([this, &together] { together.arriveAndWait(); return other.broadcast->broadcastToAllInterfaces(); });
    sva::test::MessageThread::pumpUntil ([&] { return first.finished() && second.finished(); }, 30000);
    sva::test::MessageThread::pumpFor (50);

    EXPECT_EQ (first.result.load(), 1);
    EXPECT_EQ (second.result.load(), 1);
    for (auto* instance : { broadcast.get(), other.broadcast.get() })
    {
        const auto results = instance->getResults();
        ASSERT_EQ (results.deviceCount, 1);
        EXPECT_EQ (results.ipList[0], "10.77.1.2");
        EXPECT_EQ (results.serialList[0], "SV00000001");
    }
    EXPECT_EQ (other.state.getChildWithName (DEVICE_IP_LIST).getNumChildren(), 1);

    // One round, one datagram on the one interface, and the unit saw a single request.
    const auto after = MVW::DiscoveryExchange::getCounts();
    EXPECT_EQ (after.rounds - before.rounds, 1);
    EXPECT_EQ (after.datagramsSent - before.datagramsSent, 1);
    EXPECT_EQ (discoveriesSeenBy (*unit, 300), 1);
}

TEST_F (TwoInstances, ASearchComingLateWaitsForTheNextRoundAndRoundsKeepTheirSpacing)
{
    // Searches one after the other never send more than one datagram a second, whatever their number.
    SVA_REQUIRE_UNIT();
    auto* unit = unitOn (1, 2, "SV00000001");
    ASSERT_NE (unit, nullptr) << topology.lastError();
    const auto started = juce::Time::getMillisecondCounterHiRes();

    ASSERT_EQ (search(), 1);
    sva::test::BlockingCall late;
    EXPECT_EQ (late.run ([this] { return other.broadcast->broadcastToAllInterfaces(); }), 1);
    ASSERT_EQ (search(), 1);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_EQ (other.broadcast->getResults().deviceCount, 1);
    EXPECT_EQ (broadcast->getResults().deviceCount, 1);
    const auto after = MVW::DiscoveryExchange::getCounts();
    EXPECT_EQ (after.rounds - before.rounds, 3);
    EXPECT_EQ (discoveriesSeenBy (*unit, 300), 3);

    // Three rounds: the second and the third each start a second after the one before at the earliest.
    EXPECT_GE (elapsed, 2.0 * MVW::DiscoveryExchange::minimumRoundSpacingMs - 50.0);
}

TEST_F (BroadcastFixture, ManyInstancesSearchingAtOnceSendOneDatagram)
{
    SVA_REQUIRE_UNIT();
    auto* unit = unitOn (1, 2, "SV00000001");
    ASSERT_NE (unit, nullptr) << topology.lastError();

    constexpr int numInstances = 12;
    std::vector<std::unique_ptr<OtherInstance>> instances;
    for (int i = 0; i < numInstances; ++i)
        instances.push_back (std::make_unique<OtherInstance>());

    const auto before = MVW::DiscoveryExchange::getCounts();
    juce::ThreadPool callers (numInstances);
    std::atomic<int> finished { 0 }, foundTheUnit { 0 };
    StartTogether together (numInstances);
    for (auto& instance : instances)
        callers.addJob ([&finished, &foundTheUnit, &together, broadcaster = instance->broadcast.get()]
        {
            together.arriveAndWait();
            if (broadcaster->broadcastToAllInterfaces() == 1 && broadcaster->getResults().deviceCount == 1)
                ++foundTheUnit;
            ++finished;
        });

    sva::test::MessageThread::pumpUntil ([&] { return finished.load() == numInstances; }, 30000);
    EXPECT_TRUE (callers.removeAllJobs (true, 20000));
    sva::test::MessageThread::pumpFor (50);

    EXPECT_EQ (foundTheUnit.load(), numInstances);
    // Searches started within the join window share a round; a search that a loaded machine starts late
    // takes the next one, and there is no third.
    const auto after = MVW::DiscoveryExchange::getCounts();
    EXPECT_LE (after.datagramsSent - before.datagramsSent, 2);
    EXPECT_LE (discoveriesSeenBy (*unit, 300), 2);
    for (auto& instance : instances)
        EXPECT_EQ (instance->state.getChildWithName (DEVICE_IP_LIST).getNumChildren(), 1);
}

TEST_F (BroadcastFixture, TwoUnitsAnsweringApartAreBothInTheList)
{
    // The second unit answers 400 ms after the first: the search waits for the replies the exchange waits
    // for, so the list holds both.
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000002"), nullptr) << topology.lastError();
    ASSERT_NE (unitOn (1, 3, "SV00000003", false, { "--discovery-delay-ms", "400" }), nullptr) << topology.lastError();

    EXPECT_EQ (search(), 1);
    sva::test::MessageThread::pumpUntil ([&] { return listedUnits().size() == 2; }, 2000);
    EXPECT_EQ (listedUnits(), (Units { { "10.77.1.2", "SV00000002" }, { "10.77.1.3", "SV00000003" } }));
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_COUNT)), 2);
}

namespace
{
    /** 250 other units answering at once from one peer, and the unit SVWANTED01 answering 200 ms later. */
    class FloodFixture : public BroadcastFixture
    {
    protected:
        std::unique_ptr<TestResponder> floodWithWantedUnitLate()
        {
            if (! topology.addSubnet (1))
                return nullptr;
            const auto* floodPeer = topology.addPeer (1, 2);
            if (floodPeer == nullptr)
                return nullptr;

            TestResponder::Script script;
            script.gapMs = 1;
            for (int i = 0; i < 250; ++i)
                script.replies.push_back ("SVA Sollvara:  " + juce::String::formatted ("SVF%07d", i).toStdString() + " v2.0");
            auto flood = std::make_unique<TestResponder> (topology, *floodPeer, script);

            if (unitOn (1, 3, "SVWANTED01", false, { "--discovery-delay-ms", "200" }) == nullptr)
                return nullptr;
            return flood;
        }
    };
} // namespace

TEST_F (FloodFixture, AFloodOfOtherUnitsNeverHidesTheWantedOne)
{
    // 250 other units answer at once, the wanted one 200 ms later: the list keeps its cap for the others
    // and the wanted unit all the same.
    SVA_REQUIRE_UNIT();
    const auto flood = floodWithWantedUnitLate();
    ASSERT_TRUE (flood != nullptr && flood->ok()) << topology.lastError();

    broadcast->setWantedSerial ("SVWANTED01");
    EXPECT_EQ (search(), 1);

    const auto results = broadcast->getResults();
    EXPECT_GE (results.deviceCount, MVW::Broadcast::maximumUnits);
    EXPECT_LE (results.deviceCount, MVW::Broadcast::maximumUnits + MVW::Broadcast::maximumWantedBeyondCap);
    const auto wantedAt = results.serialList.indexOf ("SVWANTED01");
    ASSERT_GE (wantedAt, 0);
    ASSERT_LT (wantedAt, results.deviceCount);
    EXPECT_EQ (results.ipList[wantedAt], "10.77.1.3");
}

TEST_F (FloodFixture, AFloodOfOtherUnitsStillLetsTheFinderChooseTheWantedOne)
{
    SVA_REQUIRE_UNIT();
    const auto flood = floodWithWantedUnitLate();
    ASSERT_TRUE (flood != nullptr && flood->ok()) << topology.lastError();

    state.setProperty (HTTP_PORT, 80, nullptr);
    MVW::TcpIp tcpIp ("SVA", state);
    MVW::DeviceFinder finder (&tcpIp, broadcast.get(), state);
    finder.setRequiredSerial ("SVWANTED01");

    EXPECT_EQ (calls.run ([&finder] { return finder.findDevice (true); }, 60000), 1);
    EXPECT_EQ (finder.getChosenIp(), "10.77.1.3");
    EXPECT_EQ (state.getProperty (SERIAL).toString(), "SVWANTED01");
    calls.pool.removeAllJobs (true, 20000);
}

TEST_F (BroadcastFixture, APortHeldByAnotherProgramIsPublishedAndLoggedOnceUntilItIsFree)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000001"), nullptr) << topology.lastError();
    const sva::test::NewLogLines newLines;

    PortHolder holder (MVW::Broadcast::localPort);
    ASSERT_TRUE (holder.bound);

    EXPECT_EQ (search(), 1);
    EXPECT_EQ (search(), 1);
    EXPECT_EQ (static_cast<int> (state.getProperty (DISCOVERY_PORT_BUSY)), MVW::Broadcast::localPort);
    EXPECT_EQ (broadcast->getBusyDiscoveryPort(), MVW::Broadcast::localPort);
    EXPECT_EQ (broadcast->getResults().deviceCount, 0);

    // What the editor makes of it while no unit is bound.
    state.setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    const auto status = LinkStatus::fromState (state, 0);
    EXPECT_EQ (status.kind, LinkStatus::Kind::discoveryPortBusy);
    EXPECT_EQ (status.headline, "Discovery port 4028 is busy");

    holder.release();
    EXPECT_EQ (search(), 1);
    EXPECT_EQ (static_cast<int> (state.getProperty (DISCOVERY_PORT_BUSY)), 0);
    EXPECT_EQ (broadcast->getResults().deviceCount, 1);
    EXPECT_NE (LinkStatus::fromState (state, 0).kind, LinkStatus::Kind::discoveryPortBusy);

    const auto log = newLines.get();
    EXPECT_EQ (linesContaining (log, "Discovery port 4028 is busy").size(), 1) << log.joinIntoString ("\n");
    EXPECT_EQ (linesContaining (log, "Units answering the broadcast: SV00000001 at 10.77.1.2").size(), 1)
        << log.joinIntoString ("\n");
}

TEST_F (BroadcastFixture, SearchesThatKeepFailingAreLoggedOnceAndTheReturnIsLogged)
{
    SVA_REQUIRE_UNIT();
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const sva::test::NewLogLines newLines;

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (search(), 1);

    auto log = newLines.get();
    EXPECT_EQ (log.size(), 3) << log.joinIntoString ("\n");
    EXPECT_EQ (linesContaining (log, "Start Broadcast To All Interfaces").size(), 1);
    EXPECT_EQ (linesContaining (log, "No unit answers the broadcast").size(), 1);

    ASSERT_NE (unitOn (1, 2, "SV00000001", false), nullptr) << topology.lastError();
    EXPECT_EQ (search(), 1);
    EXPECT_EQ (search(), 1);

    auto unit = unitOn (1, 3, "SV00000003", false);
    ASSERT_NE (unit, nullptr) << topology.lastError();
    EXPECT_EQ (search(), 1);
    unit->stop();
    EXPECT_EQ (search(), 1);

    log = newLines.get();
    EXPECT_EQ (linesContaining (log, "Start Broadcast To All Interfaces").size(), 4) << log.joinIntoString ("\n");
    EXPECT_EQ (linesContaining (log, "Units answering the broadcast: SV00000001 at 10.77.1.2").size(), 1);
    EXPECT_EQ (linesContaining (log, "Units answering the broadcast: SV00000003 at 10.77.1.3").size(), 1);
    EXPECT_EQ (linesContaining (log, "Units no longer answering the broadcast: SV00000003 at 10.77.1.3").size(), 1);
}

TEST_F (BroadcastFixture, TheExchangeThreadEndsWithTheLastBroadcaster)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000001"), nullptr) << topology.lastError();

    // A search under way when its broadcaster goes: the caller is stopped, the thread ends with it.
    sva::test::BlockingCall call;
    call.start ([this] { return broadcast->broadcastToAllInterfaces(); });
    sva::test::MessageThread::pumpUntil ([] { return MVW::DiscoveryExchange::isThreadRunning(); }, 5000);
    EXPECT_TRUE (MVW::DiscoveryExchange::isThreadRunning());

    call.pool.removeAllJobs (true, 5000);
    broadcast.reset();
    EXPECT_FALSE (MVW::DiscoveryExchange::isThreadRunning());
    EXPECT_EQ (MVW::SharedWorkers::getNumPools(), 0);
}
