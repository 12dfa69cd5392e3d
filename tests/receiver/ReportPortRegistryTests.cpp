// The process's shared report ports: one socket per port, every listener hears every datagram, the last
// one to leave frees the port, and a port held elsewhere is not taken over.
#include "plugin/network/ReportPortRegistry.h"

#include <gtest/gtest.h>

#include "ReceiverTestSupport.h"


using MVW::ReportPortRegistry;
using MVW::ReportSubscription;
using sva::test::freeUdpPort;
using sva::test::portIsFree;

namespace
{
    void send (int toPort, const juce::String& text)
    {
        juce::DatagramSocket sender (false);
        ASSERT_TRUE (sender.bindToPort (0, "127.0.0.1"));
        ASSERT_EQ (sender.write ("127.0.0.1", toPort, text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8())),
                   static_cast<int> (text.getNumBytesAsUTF8()));
    }

    // Polls every 2 ms without running any message loop, since listeners are called on another
    // thread; returns false once the deadline has passed.
    bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::Thread::sleep (2);
        }
        return true;
    }

    int countPortThreads() { return sva::test::countThreadsNamed ("UDP Report Port"); }

    /** Everything one listener heard, in order. */
    struct Heard
    {
        MVW::ReportPort::Listener listener()
        {
            // The callback runs on a thread other than the test's, so each append happens under
            // the lock.
            return { [this] (const char* data, int size, const juce::String& sender)
                     {
                         const juce::ScopedLock scope (lock);
                         texts.add (juce::String::fromUTF8 (data, size));
                         senders.add (sender);
                         // Stays true only while the byte at index size of every datagram is a
                         // terminating zero, so a listener may read data as a C string.
                         terminated = terminated && data[size] == '\0';
                     },
                     nullptr };
        }

        // Returns a copy taken under the lock, so the test never reads the array while the
        // callback grows it.
        juce::StringArray snapshot() const
        {
            const juce::ScopedLock scope (lock);
            return texts;
        }

        juce::CriticalSection lock;
        juce::StringArray texts, senders;
        bool terminated = true;
    };

    // Three distinct texts whose order in each listener's record must match the order they were
    // sent in.
    const juce::StringArray threeReports { "first]], a", "second]], b", "third]], c" };

    class ReportPortRegistryTest : public ::testing::Test
    {
    protected:
        // Other ports may already be open in this process, so open-port counts are checked
        // relative to this one.
        void SetUp() override { portsBefore = ReportPortRegistry::getNumOpenPorts(); }

        void sendAll (const juce::StringArray& texts)
        {
            for (const auto& text : texts)
                send (port, text);
        }

        int port = freeUdpPort();
        int portsBefore = 0;
    };
} // namespace

TEST_F (ReportPortRegistryTest, EveryListenerOnAPortHearsEveryDatagramInOrder)
{
    Heard first, second, third;
    // All three subscriptions share one socket: the open-port count grows by one and the port
    // reports three listeners.
    auto a = ReportPortRegistry::subscribe (port, first.listener());
    auto b = ReportPortRegistry::subscribe (port, second.listener());
    auto c = ReportPortRegistry::subscribe (port, third.listener());
    ASSERT_TRUE (a != nullptr && b != nullptr && c != nullptr);
    EXPECT_EQ (ReportPortRegistry::getNumOpenPorts(), portsBefore + 1);
    EXPECT_EQ (ReportPortRegistry::getNumListeners (port), 3);

    sendAll (threeReports);
    for (auto* heard : { &first, &second, &third })
    {
        // Each listener must hear all three texts in sending order, from loopback, each
        // zero-terminated.
        ASSERT_TRUE (waitFor ([&] { return heard->snapshot().size() == threeReports.size(); }));
        EXPECT_EQ (heard->snapshot(), threeReports);
        EXPECT_EQ (heard->senders[0], "127.0.0.1");
        EXPECT_TRUE (heard->terminated);
    }
}

TEST_F (ReportPortRegistryTest, OneListenerLeavingLeavesTheOthersHearing)
{
    Heard staying, leaving;
    auto stays = ReportPortRegistry::subscribe (port, staying.listener());
    auto leaves = ReportPortRegistry::subscribe (port, leaving.listener());
    ASSERT_TRUE (stays != nullptr && leaves != nullptr);

    // Dropping one subscription leaves the port bound for the other: a socket without address
    // reuse still cannot take it.
    leaves.reset();
    EXPECT_EQ (ReportPortRegistry::getNumListeners (port), 1);
    EXPECT_FALSE (portIsFree (port));

    sendAll (threeReports);
    ASSERT_TRUE (waitFor ([&] { return staying.snapshot().size() == threeReports.size(); }));
    // Unsubscribed before the sending, the leaving listener heard nothing.
    EXPECT_TRUE (leaving.snapshot().isEmpty());
}

TEST_F (ReportPortRegistryTest, TheLastListenerLeavingFreesThePortAndEndsItsThread)
{
    const int threadsBefore = countPortThreads();
    Heard heard;
    auto subscription = ReportPortRegistry::subscribe (port, heard.listener());
    ASSERT_NE (subscription, nullptr);
    EXPECT_EQ (subscription->getPortNumber(), port);
    // Thread checks run only where countThreadsNamed can tell, as it gives -1 elsewhere.
    if (threadsBefore >= 0)
    {
        // The thread names itself once it runs.
        EXPECT_TRUE (waitFor ([&] { return countPortThreads() == threadsBefore + 1; }));
    }

    // Resetting the last subscription closes the port before it returns: the counts drop and the
    // port is free at once, with no waiting.
    subscription.reset();
    EXPECT_EQ (ReportPortRegistry::getNumOpenPorts(), portsBefore);
    EXPECT_EQ (ReportPortRegistry::getNumListeners (port), 0);
    EXPECT_TRUE (portIsFree (port));
    if (threadsBefore >= 0)
    {
        // Allows up to a second for the system to stop listing the thread once it has exited.
        EXPECT_EQ (sva::test::countThreadsNamedOnceExited ("UDP Report Port", threadsBefore), threadsBefore)
            << "the port's thread is waited for when the port closes";
    }

    // And the port opens again for the next listener.
    auto again = ReportPortRegistry::subscribe (port, heard.listener());
    // A new subscription on the freed port opens it again and hears a fresh datagram.
    ASSERT_NE (again, nullptr);
    send (port, "again");
    EXPECT_TRUE (waitFor ([&] { return heard.snapshot().contains ("again"); }));
}

#if ! defined (_WIN32)
TEST_F (ReportPortRegistryTest, AProgramStartedWhileThePortIsOpenDoesNotKeepIt)
{
    // A host starts programs of its own (scanners, helpers) at any time; one that inherited the socket would
    // hold the port after this process let it go, and take the reports once it is bound here again.
    Heard heard;
    auto subscription = ReportPortRegistry::subscribe (port, heard.listener());
    ASSERT_NE (subscription, nullptr);

    // The program says so once it runs its own code, so the socket has crossed exec by then.
    juce::ChildProcess child;
    // sleep replaces the shell and would keep any inherited socket open for 5 s unless killed
    // first.
    ASSERT_TRUE (child.start (juce::StringArray { "sh", "-c", "echo started; exec sleep 5" }));
    char said[8] = {};
    // Reads at most 7 bytes; any output at all means the shell has run.
    ASSERT_GT (child.readProcessOutput (said, 7), 0);
    subscription.reset();

    // Had the child inherited the socket, the port would stay bound after the last subscription
    // left.
    EXPECT_TRUE (portIsFree (port)) << "the started program still holds the report port";
    child.kill();
}
#endif

TEST_F (ReportPortRegistryTest, APortHeldByAnotherSocketIsNotTakenOver)
{
    // First come, first served: a socket that holds the port keeps it...
    juce::DatagramSocket holder (false);
    // Without address reuse the holder's bind shuts out other sockets, so subscribe returns null
    // and opens no port.
    holder.setEnablePortReuse (false);
    ASSERT_TRUE (holder.bindToPort (port));
    Heard heard;
    EXPECT_EQ (ReportPortRegistry::subscribe (port, heard.listener()), nullptr);
    EXPECT_EQ (ReportPortRegistry::getNumOpenPorts(), portsBefore);
    // shutdown gives the port up for the subscription below.
    holder.shutdown();

    // ...and a port this process holds cannot be taken by a later socket, not even one with address reuse.
    auto subscription = ReportPortRegistry::subscribe (port, heard.listener());
    ASSERT_NE (subscription, nullptr);
    juce::DatagramSocket latecomer (false);
    // While the registry holds the port, a later bind on it fails.
    EXPECT_FALSE (latecomer.bindToPort (port));
}

TEST_F (ReportPortRegistryTest, ListenersOnDifferentPortsHearOnlyTheirOwn)
{
    // A second free port needs a second socket, so the open-port count grows by two.
    const int otherPort = freeUdpPort();
    Heard onFirst, onSecond;
    auto a = ReportPortRegistry::subscribe (port, onFirst.listener());
    auto b = ReportPortRegistry::subscribe (otherPort, onSecond.listener());
    ASSERT_TRUE (a != nullptr && b != nullptr);
    EXPECT_EQ (ReportPortRegistry::getNumOpenPorts(), portsBefore + 2);

    send (port, "to the first");
    send (otherPort, "to the second");
    ASSERT_TRUE (waitFor ([&] { return onFirst.snapshot().size() == 1 && onSecond.snapshot().size() == 1; }));
    // A short pause lets a datagram that went to the wrong listener show up before the exact
    // contents are compared.
    juce::Thread::sleep (50);
    EXPECT_EQ (onFirst.snapshot(), juce::StringArray ("to the first"));
    EXPECT_EQ (onSecond.snapshot(), juce::StringArray ("to the second"));
}

namespace
{
    // A port number that subscribe must refuse, with a name for the generated test.
    struct RefusedPort
    {
        const char* name;
        int port;
    };

    void PrintTo (const RefusedPort& refused, std::ostream* out) { *out << refused.name; }

    class RefusedPortTest : public ::testing::TestWithParam<RefusedPort> {};
} // namespace

TEST_P (RefusedPortTest, IsRefusedWithoutOpeningAnything)
{
    const int portsBefore = ReportPortRegistry::getNumOpenPorts();
    Heard heard;
    // Zero, negative and above-65535 ports each yield null and leave the open-port count
    // unchanged.
    EXPECT_EQ (ReportPortRegistry::subscribe (GetParam().port, heard.listener()), nullptr);
    EXPECT_EQ (ReportPortRegistry::getNumOpenPorts(), portsBefore);
}

// Each case becomes its own test, named after the case.
INSTANTIATE_TEST_SUITE_P (ReportPortRegistry, RefusedPortTest,
                          ::testing::Values (RefusedPort { "Zero", 0 }, RefusedPort { "Negative", -1 },
                                             RefusedPort { "JustAboveTheRange", 65536 },
                                             RefusedPort { "FarAboveTheRange", 99999 }),
                          [] (const ::testing::TestParamInfo<RefusedPort>& info) { return std::string (info.param.name); });
