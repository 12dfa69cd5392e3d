// A unit that answers late or not at all never holds up the host: restoring a state, binding and going
// away return at once, and the network work behind them ends on the side with the same outcome as before.
#include "tests/connection/ConnectionFixture.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/mvw_tcp_ip/TcpIp.h"

#if ! defined (_WIN32)
 #include "tests/connection/StallingServer.h"
 #include <arpa/inet.h>
 #include <netinet/in.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <unistd.h>

 #include <atomic>
 #include <fstream>
 #include <sstream>
 #include <thread>
#endif

using namespace sva::test;

namespace
{
    // Each network wait behind these calls lasts seconds (a 5 s probe, a 2 s connect, a response that
    // trickles for 10 s); a call that returns within this has not waited for one, even on a loaded machine.
    constexpr double returnsAtOnceMs = 1500.0;

    double millisecondsToRun (const std::function<void()>& call)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        call();
        return juce::Time::getMillisecondCounterHiRes() - started;
    }

    bool paramNodesHold (const juce::ValueTree& state, const std::vector<ConnectionFixture::KnobValue>& values)
    {
        for (const auto& knob : values)
        {
            const auto node = state.getChildWithProperty ("id", knob.id);
            if (! node.isValid() || std::abs (static_cast<float> (node.getProperty ("value")) - knob.value) > 0.001f)
                return false;
        }
        return true;
    }

    void restore (MVW::PluginProcessor& processor, const juce::MemoryBlock& saved)
    {
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    }
} // namespace

TEST_F (ConnectionFixture, ARestoreWhileTheBoundUnitIsSilentReturnsAtOnceWithItsValues)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    ASSERT_NE (startUnit (2, "SVMUTE0001"), nullptr);

    MVW::PluginProcessor processor;
    auto& state = processor.apvts.state;
    ASSERT_TRUE (waitUntilBoundTo (processor, "10.77.1.2"));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] {
        return ! static_cast<bool> (state.getProperty (PLUGIN_INIT)) && ! processor.reconnectPending.load();
    }, 10000));

    ASSERT_TRUE (cutLink (2)) << topology->lastError();
    const auto saved = stateNaming ("SVMUTE0001");

    EXPECT_LT (millisecondsToRun ([&] { restore (processor, saved); }), returnsAtOnceMs);

    for (const auto& knob : projectValues())
        EXPECT_FLOAT_EQ (plainValue (processor, knob.id), knob.value) << knob.id;
    EXPECT_EQ (processor.getKnownSerial(), "SVMUTE0001");
    EXPECT_TRUE (processor.stateRestored);
    EXPECT_FALSE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));

    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return paramNodesHold (state, projectValues()); }, 5000))
        << "the restored values did not reach the state tree";
}

namespace
{
    struct RestoreCase
    {
        const char* name;
        const char* serialInState;
        bool unitServesAnErrorPage; // its "/dinfo" check fails while it still reports
        bool namesTheBoundUnit;     // otherwise the project's unit is not on the network
    };

    const RestoreCase restoreCases[] = {
        { "NamingTheBoundUnit", "SVBOUND001", false, true },
        { "NamingAnotherUnit", "SVELSE0001", false, false },
        { "NamingTheBoundUnitWhoseCheckFails", "SVBOUND001", true, true },
    };

    void PrintTo (const RestoreCase& c, std::ostream* os) { *os << c.name; }

    struct RestoreWhileBound : ConnectionFixture, ::testing::WithParamInterface<RestoreCase> {};
} // namespace

TEST_P (RestoreWhileBound, TheValuesReachTheBoundUnitAndStayAgainstItsReports)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    const auto& c = GetParam();
    auto* unit = startUnit (2, "SVBOUND001");
    ASSERT_NE (unit, nullptr);

    MVW::PluginProcessor processor;
    auto& state = processor.apvts.state;
    ASSERT_TRUE (waitUntilBoundTo (processor, "10.77.1.2"));
    // The unit's first report can arrive while the binding's own check still runs; a restore made before that
    // check returns meets the result of the search, which sends the values itself. Restore once it is over.
    ASSERT_TRUE (MessageThread::pumpUntil ([&] {
        return ! static_cast<bool> (state.getProperty (PLUGIN_INIT)) && ! processor.reconnectPending.load();
    }, 10000));
    if (c.unitServesAnErrorPage)
    {
        ASSERT_TRUE (unit->sendLine ("dinfo404 on"));
    }
    ASSERT_TRUE (knobValuesReceived (*unit).empty());

    restore (processor, stateNaming (c.serialInState));

    if (! c.namesTheBoundUnit)
    {
        // The project was made with another unit: the instance waits for that one, lets the bound unit go
        // and sends it none of the project's values, which belong to the other unit.
        EXPECT_TRUE (MessageThread::pumpUntil ([&] { return processor.currentIp.isEmpty(); }, 10000));
        MessageThread::pumpUntil ([&] { return processor.currentIp.isNotEmpty(); }, 6000);
        EXPECT_TRUE (processor.currentIp.isEmpty()) << "bound " << processor.currentIp << " by itself";
        EXPECT_TRUE (knobValuesReceived (*unit).empty()) << knobValuesReceived (*unit).size() << " values reached the unit";
        EXPECT_EQ (processor.getKnownSerial(), c.serialInState);
        EXPECT_TRUE (processor.stateRestored);
        for (const auto& knob : projectValues())
            EXPECT_FLOAT_EQ (plainValue (processor, knob.id), knob.value) << knob.id;
        return;
    }

    // Whether the check of the unit passes or fails, the values go to the unit that the plug-in follows:
    // after its last report was taken whole, or at once.
    ASSERT_TRUE (pumpReadingUnit (*unit, [&] { return knobValuesReceived (*unit).size() == projectValues().size(); }, 20000))
        << knobValuesReceived (*unit).size() << " knobs reached the unit";
    const auto received = knobValuesReceived (*unit);
    for (const auto& knob : projectValues())
        EXPECT_EQ (received.at (knob.id), knob.asSent) << knob.id;

    EXPECT_EQ (processor.getKnownSerial(), c.serialInState);
    EXPECT_TRUE (processor.stateRestored);
    EXPECT_FALSE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));

    // The unit's reports, which now carry the same values, leave them standing.
    MessageThread::pumpFor (1000);
    for (const auto& knob : projectValues())
        EXPECT_FLOAT_EQ (plainValue (processor, knob.id), knob.value) << knob.id;
    EXPECT_EQ (processor.currentIp, "10.77.1.2");
}

INSTANTIATE_TEST_SUITE_P (Outcomes, RestoreWhileBound, ::testing::ValuesIn (restoreCases),
                          [] (const ::testing::TestParamInfo<RestoreCase>& info) { return std::string (info.param.name); });

//==============================================================================
#if defined (_WIN32)
TEST_F (ConnectionFixture, DestroyWhileHangingInAStallingServer)
{
    GTEST_SKIP() << "the stalling server is a listening socket made inside a peer namespace, which a Windows "
                    "process under Wine cannot be handed (Linux runs these cases)";
}
#else
//==============================================================================
namespace
{
    constexpr int stallingHost = 5;
    const juce::String stallingAddress ("10.77.1.5");
    const juce::String nobodyAddress ("10.77.1.99"); // on the subnet, but no host: nothing ever answers

    /** What hangs while the processor is destroyed, and how many connections the server sees by then. */
    struct HangCase
    {
        const char* name;
        int connectionsToAwait;
        std::function<void (MVW::PluginProcessor&, const StallingServer&)> start;
    };

    const HangCase hangCases[] = {
        { "PortQueryWithAnotherWaitingForIt", 1, [] (MVW::PluginProcessor& processor, const StallingServer& server)
          {
              // A port query of the network tasks holds the finder's turn while the response trickles in; one
              // of a reconnect job waits for its turn.
              processor.networkTasks.addJob ([&processor] { processor.deviceFinder->queryDevicePort (stallingAddress); });
              MessageThread::pumpUntil ([&] { return server.accepted() >= 1; }, 10000);
              processor.reconnectPool.addJob ([&processor] { processor.deviceFinder->queryDevicePort (stallingAddress); });
          } },
        { "ProbeOfAChosenAddress", 0, [] (MVW::PluginProcessor& processor, const StallingServer&)
          {
              processor.connectTo (nobodyAddress);
          } },
        { "DeviceInfoOfARestoredState", 2, [] (MVW::PluginProcessor& processor, const StallingServer&)
          {
              // The stored address answers the probe and then trickles "/dinfo" out: the reconnect job's check
              // and the restore's check both hang in it.
              processor.apvts.state.setProperty (DEVICE_IP, stallingAddress, nullptr);
              const auto saved = ConnectionFixture::stateNaming ("SVHANG0001");
              processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
          } },
    };

    void PrintTo (const HangCase& c, std::ostream* os) { *os << c.name; }

    struct DestroyWhileHanging : ConnectionFixture, ::testing::WithParamInterface<HangCase> {};
} // namespace

TEST_P (DestroyWhileHanging, TheDestructorReturnsPromptly)
{
    const auto& c = GetParam();
    const auto* peer = topology->addPeer (1, stallingHost);
    ASSERT_NE (peer, nullptr) << topology->lastError();

    auto processor = std::make_unique<MVW::PluginProcessor>();
    StallingServer server (topology->openSocketInside (*peer, SOCK_STREAM, processor->tcpIp->getHttpPort()), 500);

    c.start (*processor, server);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return server.accepted() >= c.connectionsToAwait; }, 10000))
        << server.accepted() << " connections";
    MessageThread::pumpFor (100);

    EXPECT_LT (millisecondsToRun ([&] { processor.reset(); }), returnsAtOnceMs);
    MessageThread::pumpFor (20); // what the jobs posted before the end finds nobody
}

INSTANTIATE_TEST_SUITE_P (Waits, DestroyWhileHanging, ::testing::ValuesIn (hangCases),
                          [] (const ::testing::TestParamInfo<HangCase>& info) { return std::string (info.param.name); });
#endif

// The silent name server below listens in the test's own namespace, which a Windows process cannot reach.
#if ! defined (_WIN32)
//==============================================================================
namespace
{
    /** A name server that never answers, at the address the system's resolver asks (the first IPv4
        "nameserver" of /etc/resolv.conf, else 127.0.0.1, put on this private namespace's loopback
        interface): every lookup of a name that /etc/hosts does not hold hangs in it for the resolver's
        whole time limit. It counts the queries it receives. */
    class SilentNameServer
    {
    public:
        explicit SilentNameServer (NetTopology& topology)
        {
            std::string address = "127.0.0.1";
            std::ifstream config ("/etc/resolv.conf");
            for (std::string line; std::getline (config, line);)
            {
                std::istringstream words (line);
                std::string keyword, value;
                in_addr parsed {};
                if (words >> keyword >> value && keyword == "nameserver" && inet_pton (AF_INET, value.c_str(), &parsed) == 1)
                {
                    address = value;
                    break;
                }
            }

            if (address.rfind ("127.", 0) != 0 && ! topology.run ("ip addr add " + address + "/32 dev lo"))
                return;

            socketFd = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in local {};
            local.sin_family = AF_INET;
            local.sin_port = htons (53);
            inet_pton (AF_INET, address.c_str(), &local.sin_addr);
            if (socketFd < 0 || bind (socketFd, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) != 0)
                return;

            listening = true;
            reader = std::thread ([this]
            {
                char buffer[512];
                while (! stopping)
                {
                    pollfd entry { socketFd, POLLIN, 0 };
                    if (poll (&entry, 1, 20) > 0 && recv (socketFd, buffer, sizeof (buffer), 0) > 0)
                        ++received;
                }
            });
        }

        ~SilentNameServer()
        {
            stopping = true;
            if (reader.joinable())
                reader.join();
            if (socketFd >= 0)
                close (socketFd);
        }

        bool isListening() const { return listening; }
        int queries() const { return received.load(); }

    private:
        int socketFd = -1;
        bool listening = false;
        std::atomic<bool> stopping { false };
        std::atomic<int> received { 0 };
        std::thread reader;
    };
} // namespace

TEST_F (ConnectionFixture, DestroyWhileNameResolutionHangsReturnsPromptly)
{
    SilentNameServer nameServer (*topology);
    ASSERT_TRUE (nameServer.isListening()) << topology->lastError();

    // The unit's address is a name that no one can resolve in time: a port query on the network tasks and
    // a knob request of the knob sender both wait in the lookup.
    const juce::String unitName ("sollvara-unit.test");
    auto processor = std::make_unique<MVW::PluginProcessor>();
    processor->networkTasks.addJob ([&processor, unitName] { processor->deviceFinder->queryDevicePort (unitName); });
    processor->knobBatch.enqueue ("3", 127.5f, unitName, 80);

    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return nameServer.queries() >= 2; }, 10000))
        << nameServer.queries() << " name queries";
    MessageThread::pumpFor (100);

    EXPECT_LT (millisecondsToRun ([&] { processor.reset(); }), returnsAtOnceMs);
    MessageThread::pumpFor (20);
}
#endif
