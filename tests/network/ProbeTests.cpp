#include "modules/mvw_tcp_ip/TcpIp.h"
#include "platform/Sockets.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/NetIsolation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using sva::test::LoopbackHttpServer;

namespace
{
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    bool run (const std::string& command)
    {
        return std::system ((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    /** An address inside this test's own namespace that swallows every packet: a veth pair whose far end
        has no address, with a fixed neighbour entry so that not even ARP is needed. A SYN sent there is
        dropped and never answered, so a connect neither succeeds nor fails until its time runs out. */
    struct SilentAddress
    {
        static constexpr const char* address = "10.77.98.2";

        SilentAddress()
        {
            ready = sva::test::onlyLoopbackVisible() // never touch anything but our private namespace
                 && run ("ip link add svprobe0 type veth peer name svprobe1")
                 && run ("ip addr add 10.77.98.1/24 dev svprobe0")
                 && run ("ip link set svprobe0 up")
                 && run ("ip link set svprobe1 up")
                 && run ("ip neigh replace 10.77.98.2 lladdr 02:00:00:00:00:02 dev svprobe0 nud permanent");
        }

        ~SilentAddress() { run ("ip link del svprobe0"); }

        bool ready = false;
    };

    int probe (const juce::String& ip, int port, const MVW::TcpIp::ShouldExit& shouldExit = {})
    {
        juce::ValueTree state ("SVA");
        state.setProperty (HTTP_PORT, port, nullptr);
        MVW::TcpIp client ("SVA", state);
        client.setConnectedIp (ip);
        return client.probeConnection (shouldExit);
    }
} // namespace

TEST (Probe, ListeningPortClosedPortAndUnusableAddresses)
{
    LoopbackHttpServer server;
    ASSERT_TRUE (server.listening());

    EXPECT_EQ (probe ("127.0.0.1", server.port()), 1);
    EXPECT_TRUE (server.waitForRequests (1, 2000)); // the probe's connection closes without a byte

    // A refused connect also makes the socket writable; it must still count as not connected.
    EXPECT_EQ (probe ("127.0.0.2", server.port()), 0);

    for (const char* unusable : { "", "not an address", "127.0.0", "256.1.1.1", "::1" })
        EXPECT_EQ (probe (unusable, server.port()), 0) << unusable;

    EXPECT_EQ (probe ("127.0.0.1", 0), 0);
    EXPECT_EQ (probe ("127.0.0.1", 70000), 0);
}

TEST (Probe, AnAddressThatDoesNotAnswerTimesOutAfterFiveSeconds)
{
   #if defined (_WIN32)
    GTEST_SKIP() << "the silent address is a veth pair the test adds with ip(8), which a Windows program cannot run";
   #endif
    SilentAddress silent;
    ASSERT_TRUE (silent.ready);

    const auto begin = Clock::now();
    EXPECT_EQ (probe (SilentAddress::address, 80), 0);
    const auto took = millisecondsSince (begin);

    // The time-out never ends a probe early; the upper deadline only says that it does end, with room for
    // a loaded machine.
    EXPECT_GE (took, MVW::TcpIp::probeTimeoutMs - 100);
    EXPECT_LT (took, 3 * MVW::TcpIp::probeTimeoutMs);
}

TEST (Probe, AProbeEndsSoonAfterItsCallerIsAskedToStop)
{
   #if defined (_WIN32)
    GTEST_SKIP() << "the silent address is a veth pair the test adds with ip(8), which a Windows program cannot run";
   #endif
    SilentAddress silent;
    ASSERT_TRUE (silent.ready);

    std::atomic<bool> stop { false };
    std::thread stopper ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (200)); stop = true; });

    const auto begin = Clock::now();
    EXPECT_EQ (probe (SilentAddress::address, 80, [&] { return stop.load(); }), 0);
    const auto took = millisecondsSince (begin);
    stopper.join();

    // Asked to stop after 0.2 s, it must not wait out its time-out; the deadline leaves a loaded machine
    // several seconds.
    EXPECT_LT (took, MVW::TcpIp::probeTimeoutMs - 1000.0);

    // A connection with the same address through the stream class is interrupted the same way.
    sva::platform::TcpStream stream;
    stop = false;
    std::thread stopper2 ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (100)); stop = true; });
    EXPECT_EQ (stream.connect (SilentAddress::address, 80, 20000, [&] { return stop.load(); }), sva::platform::SocketWait::stopped);
    stopper2.join();
    EXPECT_FALSE (stream.isOpen());
    EXPECT_EQ (stream.connect (SilentAddress::address, 80, 300, {}), sva::platform::SocketWait::timedOut);
}
