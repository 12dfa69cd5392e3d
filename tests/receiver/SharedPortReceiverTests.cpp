// Several receivers in one process, as several plug-in instances in one host: each hears every report of
// its own unit, whoever else listens on the same port, comes or goes.
#include "plugin/network/UDPReceiver.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/ConnectionStatusRecorder.h"
#include "tests/support/MessageThread.h"
#include "tests/support/StateTreeTestProcessor.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include "ReceiverTestSupport.h"

using sva::test::MessageThread;
using sva::test::numberedKnobText;
using sva::test::numberedReport;

namespace
{
    /** One plug-in instance's state tree with its receiver. */
    struct Instance
    {
        // Members are built in declaration order, so the state tree in owner exists before the
        // recorder attaches to it and before the receiver is made from owner.apvts. The receiver,
        // declared last, is also destroyed first.
        Instance() : recorder (owner.apvts.state) {}

        // Only writes the tree; the receiver takes up the address and port later, so callers pump
        // the message thread until listensOn holds before sending.
        void bindTo (const juce::String& address, int port)
        {
            state().setProperty (DEVICE_IP, address, nullptr);
            state().setProperty (DEVICE_PORT, port, nullptr);
        }

        bool listensOn (int port) const { return receiver->getListeningPort() == port; }
        // Reads the knob text the receiver posted. A property that was never set gives an empty
        // string.
        juce::String knobs() { return state().getProperty (UDP_JSON_DATA_KNOBS).toString(); }
        juce::ValueTree& state() { return owner.apvts.state; }

        sva::test::StateTreeTestProcessor owner;
        sva::test::ConnectionStatusRecorder recorder;
        std::unique_ptr<MVW::UDPReceiver> receiver = std::make_unique<MVW::UDPReceiver> (owner.apvts);
    };

    class SharedPortTest : public ::testing::Test
    {
    protected:
        // Both instances are destroyed before the fixture's other members. The short pump lets
        // anything their receivers posted while shutting down run before the next test.
        void TearDown() override
        {
            first.reset();
            second.reset();
            MessageThread::pumpFor (10);
        }

        void bindBoth (const juce::String& address)
        {
            first->bindTo (address, port);
            second->bindTo (address, port);
            // A failed ASSERT here returns from this helper only, so the calling test's later
            // steps still run after a failed bind.
            ASSERT_TRUE (MessageThread::pumpUntil ([&] { return first->listensOn (port) && second->listensOn (port); }));
        }

        // Chosen before either instance exists; both are later bound to this same number.
        int port = sva::test::freeUdpPort();
        std::unique_ptr<Instance> first = std::make_unique<Instance>();
        std::unique_ptr<Instance> second = std::make_unique<Instance>();
        sva::test::ReportSender unit;
    };
} // namespace

TEST_F (SharedPortTest, BothInstancesOnOnePortGetEveryReport)
{
    bindBoth ("127.0.0.1");

    // Each report is awaited before the next is sent, so an instance that missed report n would
    // still show the text of n - 1 and fail on that round.
    for (int n = 1; n <= 3; ++n)
    {
        ASSERT_TRUE (unit.send (port, numberedReport (n)));
        ASSERT_TRUE (MessageThread::pumpUntil ([&] { return first->knobs() == numberedKnobText (n)
                                                            && second->knobs() == numberedKnobText (n); }))
            << "report " << n << ": '" << first->knobs() << "' / '" << second->knobs() << "'";
    }

    // A single change each shows that sharing the port neither rebinds nor drops either instance's
    // connection across the three reports.
    EXPECT_EQ (first->recorder.changes, juce::StringArray ("true:Receiving data"));
    EXPECT_EQ (second->recorder.changes, juce::StringArray ("true:Receiving data"));
}

TEST_F (SharedPortTest, EachInstanceTakesOnlyItsOwnUnitsReports)
{
    if (sva::test::runningUnderWine())
        GTEST_SKIP() << "Wine gives datagrams from other loopback addresses the source 127.0.0.1";

    first->bindTo ("127.0.0.1", port);
    // Same port, different unit address: each instance must keep only the datagrams whose source
    // matches its DEVICE_IP.
    second->bindTo ("127.0.0.2", port);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return first->listensOn (port) && second->listensOn (port); }));

    sva::test::ReportSender otherUnit ("127.0.0.2");
    ASSERT_TRUE (unit.send (port, numberedReport (1)));
    ASSERT_TRUE (otherUnit.send (port, numberedReport (2)));

    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return first->knobs() == numberedKnobText (1)
                                                        && second->knobs() == numberedKnobText (2); }));
    // The extra 200 ms gives a wrongly delivered report time to overwrite the other instance's
    // text before the final checks.
    MessageThread::pumpFor (200);
    EXPECT_EQ (first->knobs(), numberedKnobText (1));
    EXPECT_EQ (second->knobs(), numberedKnobText (2));
}

TEST_F (SharedPortTest, DestroyingOneInstanceLeavesTheOtherReceiving)
{
    bindBoth ("127.0.0.1");
    ASSERT_TRUE (unit.send (port, numberedReport (1)));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return first->knobs() == numberedKnobText (1)
                                                        && second->knobs() == numberedKnobText (1); }));

    // Destroying the first receiver must not close the port for the second, which still gets
    // report 2 and keeps the port held.
    first.reset();
    ASSERT_TRUE (unit.send (port, numberedReport (2)));
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return second->knobs() == numberedKnobText (2); }));
    EXPECT_FALSE (sva::test::portIsFree (port));
}

TEST_F (SharedPortTest, MovingOneInstanceToAnotherPortLeavesTheOtherOnItsOwn)
{
    bindBoth ("127.0.0.1");
    const int otherPort = sva::test::freeUdpPort();
    // Only the second instance moves; the first stays bound to the shared port.
    second->state().setProperty (DEVICE_PORT, otherPort, nullptr);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return second->listensOn (otherPort); }));
    EXPECT_TRUE (first->listensOn (port));

    ASSERT_TRUE (unit.send (port, numberedReport (1)));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return first->knobs() == numberedKnobText (1); }));
    ASSERT_TRUE (unit.send (otherPort, numberedReport (2)));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return second->knobs() == numberedKnobText (2); }));

    MessageThread::pumpFor (200);
    EXPECT_EQ (first->knobs(), numberedKnobText (1));
    EXPECT_EQ (second->knobs(), numberedKnobText (2));
}

TEST_F (SharedPortTest, NeitherInstanceTimesOutWhileTheUnitReports)
{
    bindBoth ("127.0.0.1");

    // Reports every 200 ms for longer than the heartbeat: both stay connected the whole time.
    const auto end = juce::Time::getMillisecondCounter() + MVW::UDPReceiver::heartbeatTimeoutMs + 1000;
    // Keeps sending for heartbeatTimeoutMs plus one second, so a timeout counted from the first
    // report alone would fire inside this window.
    for (int n = 1; juce::Time::getMillisecondCounter() < end; ++n)
    {
        ASSERT_TRUE (unit.send (port, numberedReport (n)));
        MessageThread::pumpFor (200);
    }

    // Exactly one recorded change each means the heartbeat never expired during the run.
    EXPECT_EQ (first->recorder.changes, juce::StringArray ("true:Receiving data"));
    EXPECT_EQ (second->recorder.changes, juce::StringArray ("true:Receiving data"));
}
