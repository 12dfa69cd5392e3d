/*
 * Drives one UDPReceiver through its state tree. A test writes DEVICE_IP and DEVICE_PORT, pumps
 * the message thread until the receiver has bound, and sends datagrams from a chosen loopback
 * source. It then reads the knob and comp texts written into the tree and the status changes the
 * StatusRecorder collected. Results reach the tree on the message thread, so every check waits
 * with pumpUntil or a fixed pumpFor. The cases cover splitting, text decoding, filtering by
 * sender, heartbeat timeout, moving or stopping on port and address changes, bind failure, and
 * posts that outlive the receiver.
 */
#include "plugin/network/UDPReceiver.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/ConnectionStatusRecorder.h"
#include "tests/support/MessageThread.h"
#include "tests/support/StateTreeTestProcessor.h"
#include "tests/support/TestEnvironment.h"
#include "ReceiverTestSupport.h"

#include <gtest/gtest.h>

#include "tests/support/TestSocketApi.h"

using sva::test::MessageThread;
using StatusRecorder = sva::test::ConnectionStatusRecorder;
using sva::test::freeUdpPort;
using sva::test::portIsFree;

namespace
{
    // Binding to port 0 lets the system pick a free source port while fixing the source address,
    // which is what the receiver filters on. The destination is always 127.0.0.1.
    void sendFrom (const juce::String& fromAddress, int toPort, const void* data, int size)
    {
        juce::DatagramSocket sender (false);
        ASSERT_TRUE (sender.bindToPort (0, fromAddress));
        ASSERT_EQ (sender.write ("127.0.0.1", toPort, data, size), size);
    }

    void sendFrom (const juce::String& fromAddress, int toPort, const juce::String& text)
    {
        sendFrom (fromAddress, toPort, text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
    }

    const juce::String report = "{\"knobs\": [[10,0,0,0,0],[20,0,0,0,1]], \"comp\": 5}";
    // The receiver cuts a report at its first "]],". It keeps the text up to and including the
    // "]]" and appends }" to it, which gives this string for report.
    const juce::String knobText = "{\"knobs\": [[10,0,0,0,0],[20,0,0,0,1]]}\"";
    // The rest is the text four characters past the start of "]]," (the mark plus the blank after
    // it), put behind a "{". Here that gives {"comp": 5}.
    const juce::String compText = "{\"comp\": 5}";

    class ReceiverTest : public ::testing::Test
    {
    protected:
        // Each test gets a fresh free port. The receiver runs no thread until a test writes
        // DEVICE_IP and DEVICE_PORT.
        void SetUp() override
        {
            port = freeUdpPort();
            receiver = std::make_unique<MVW::UDPReceiver> (owner.apvts);
            recorder = std::make_unique<StatusRecorder> (owner.apvts.state);
        }

        // The receiver is destroyed before owner, and the short pump runs anything it had posted.
        // CallsQueuedForADeletedReceiverDoNothing relies on such posts doing nothing.
        void TearDown() override
        {
            recorder.reset();
            receiver.reset();
            MessageThread::pumpFor (10);
        }

        // Waits on getBoundPort, which keeps the last successful bind even while stopped.
        // getListeningPort drops to 0 when the receiver stops, so the two can differ.
        void bindTo (const juce::String& address, int newPort)
        {
            state().setProperty (DEVICE_IP, address, nullptr);
            state().setProperty (DEVICE_PORT, newPort, nullptr);
            ASSERT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getBoundPort() == newPort; }));
        }

        juce::String knobs() { return state().getProperty (UDP_JSON_DATA_KNOBS).toString(); }
        juce::ValueTree& state() { return owner.apvts.state; }

        sva::test::StateTreeTestProcessor owner;
        int port = 0;
        std::unique_ptr<MVW::UDPReceiver> receiver;
        std::unique_ptr<StatusRecorder> recorder;
    };
} // namespace

// A fresh receiver has already written MANUAL_OVERRIDE as a bool false on the root, and it starts
// no thread before it is bound.
TEST_F (ReceiverTest, ConstructionSetsTheRootOverrideFlagAndStartsNothing)
{
    EXPECT_TRUE (state().getProperty (MANUAL_OVERRIDE).isBool());
    EXPECT_FALSE (static_cast<bool> (state().getProperty (MANUAL_OVERRIDE)));
    EXPECT_FALSE (receiver->isThreadRunning());
    EXPECT_EQ (receiver->getThreadName(), "UDP Receiver Thread");
}

TEST_F (ReceiverTest, SplitsAReportFromTheUnitIntoKnobAndCompTexts)
{
    bindTo ("127.0.0.1", port);
    sendFrom ("127.0.0.1", port, report);

    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return recorder->changes.size() == 1; }));
    EXPECT_EQ (knobs(), knobText);
    EXPECT_EQ (state().getProperty (UDP_JSON_DATA_COMP).toString(), compText);
    EXPECT_EQ (recorder->changes[0], "true:Receiving data");
    EXPECT_TRUE (juce::JSON::parse (knobs()).isObject());
    EXPECT_TRUE (juce::JSON::parse (state().getProperty (UDP_JSON_DATA_COMP).toString()).isObject());
}

TEST_F (ReceiverTest, ReportBytesAreReadAsUtf8AndMalformedBytesOneByOne)
{
    bindTo ("127.0.0.1", port);

    // "Große Halle" as the unit writes it.
    const juce::String named = juce::String::fromUTF8 ("{\"knobs\": [[1,0,0,0,0]], \"name\": \"Gro\xc3\x9f" "e Halle\"}");
    sendFrom ("127.0.0.1", port, named);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return knobs().isNotEmpty(); }));
    EXPECT_TRUE (state().getProperty (UDP_JSON_DATA_COMP).toString().contains (juce::String::fromUTF8 ("Gro\xc3\x9f" "e")));

    // A byte that is no UTF-8 stays one character, never a broken sequence.
    const char latin1[] = "{\"knobs\": [[2,0,0,0,0]], \"name\": \"Gro\xdf" "e\"}";
    // Sends the raw bytes without the terminating zero, so the single 0xdf byte arrives unchanged.
    sendFrom ("127.0.0.1", port, latin1, static_cast<int> (sizeof (latin1) - 1));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return knobs().contains ("[[2,"); }));
    // That byte must come out as the one character with the same code point, not as a broken or
    // replaced sequence.
    EXPECT_TRUE (state().getProperty (UDP_JSON_DATA_COMP).toString().containsChar (static_cast<juce::juce_wchar> (0xdf)));
}

TEST_F (ReceiverTest, IgnoresEveryOtherSenderEntirely)
{
    if (sva::test::runningUnderWine())
        GTEST_SKIP() << "Wine gives datagrams from other loopback addresses the source 127.0.0.1";
    bindTo ("127.0.0.1", port);
    sendFrom ("127.0.0.2", port, report);
    // Nothing should arrive, so there is nothing to wait for; the test pumps a fixed 300 ms and
    // then checks that nothing changed.
    MessageThread::pumpFor (300);

    EXPECT_EQ (knobs(), "");
    EXPECT_TRUE (recorder->changes.isEmpty());
    // A foreign sender does not even count as life: the receiver stays unconnected.
    EXPECT_FALSE (receiver->isConnected());
}

TEST_F (ReceiverTest, ReportWithoutSplitMarkCountsAsLifeButPostsNoTexts)
{
    bindTo ("127.0.0.1", port);
    // This text has no "]]," mark, so no split happens and no knob property is ever created.
    sendFrom ("127.0.0.1", port, "{\"hello\": 1}");

    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return recorder->changes.size() == 1; }));
    EXPECT_EQ (recorder->changes[0], "true:Receiving data");
    EXPECT_FALSE (state().hasProperty (UDP_JSON_DATA_KNOBS));
}

TEST_F (ReceiverTest, ReportIsCutAtAZeroByteAndShortTailsGiveABareBrace)
{
    bindTo ("127.0.0.1", port);

    const char withZero[] = "{\"knobs\": [[1,0,0,0,0]], \"comp\": 1}\0garbage]],";
    sendFrom ("127.0.0.1", port, withZero, static_cast<int> (sizeof (withZero) - 1));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return knobs().isNotEmpty(); }));
    EXPECT_EQ (knobs(), "{\"knobs\": [[1,0,0,0,0]]}\"");

    // Worked case: the first "]]," starts at index 3. The knob text is "[[2]]" plus }", and
    // nothing is left past index 7, so the comp text is a bare "{".
    sendFrom ("127.0.0.1", port, "[[2]],");
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return knobs() == "[[2]]}\""; }));
    EXPECT_EQ (state().getProperty (UDP_JSON_DATA_COMP).toString(), "{");
}

TEST_F (ReceiverTest, HeartbeatTimesOutExactlyOnceAndRecovers)
{
    bindTo ("127.0.0.1", port);
    sendFrom ("127.0.0.1", port, report);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return recorder->changes.size() == 1; }));

    // Waits up to 8 s for the connection to time out after the single report.
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return recorder->changes.size() == 2; }, 8000));
    EXPECT_EQ (recorder->changes[1], "false:Heartbeat timeout");
    // Another 3.5 s of silence must add no second timeout, because status is posted only when it
    // changes.
    MessageThread::pumpFor (3500);
    EXPECT_EQ (recorder->changes.size(), 2); // only changes are posted

    sendFrom ("127.0.0.1", port, report);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return recorder->changes.size() == 3; }));
    EXPECT_EQ (recorder->changes[2], "true:Receiving data");
}

TEST_F (ReceiverTest, AUnitThatNeverReportsNeverTimesOut)
{
    bindTo ("127.0.0.1", port);
    // A receiver that never heard its unit has nothing to time out from, even after 3.6 s.
    MessageThread::pumpFor (3600);
    EXPECT_TRUE (recorder->changes.isEmpty());
}

TEST_F (ReceiverTest, PortChangeMovesTheReceiverAndZeroPortOrEmptyAddressStopsIt)
{
    bindTo ("127.0.0.1", port);
    const int otherPort = freeUdpPort();
    bindTo ("127.0.0.1", otherPort);
    EXPECT_TRUE (receiver->isThreadRunning());
    // Moving the port releases the old one while the same thread keeps running.
    EXPECT_TRUE (portIsFree (port)) << "the old port is given up";

    sendFrom ("127.0.0.1", otherPort, report);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return knobs() == knobText; }));

    // A zero port stops listening and frees the port. A negative port and an empty address,
    // further below, do the same.
    state().setProperty (DEVICE_PORT, 0, nullptr);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == 0; }));
    EXPECT_TRUE (portIsFree (otherPort));

    state().setProperty (DEVICE_PORT, otherPort, nullptr);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == otherPort; }));
    sendFrom ("127.0.0.1", otherPort, "{\"knobs\": [[7,0,0,0,0]], \"comp\": 1}");
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return knobs() == "{\"knobs\": [[7,0,0,0,0]]}\""; }));

    state().setProperty (DEVICE_PORT, -1, nullptr);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == 0; }));
    state().setProperty (DEVICE_PORT, otherPort, nullptr);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == otherPort; }));

    state().setProperty (DEVICE_IP, "", nullptr);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == 0; }));
    EXPECT_TRUE (portIsFree (otherPort));
    EXPECT_EQ (receiver->getBoundPort(), otherPort); // a stop leaves the latest bind as it was
}

TEST_F (ReceiverTest, AddressChangeKeepsTheThreadAndDropsTheOldUnitsQueuedReport)
{
    if (sva::test::runningUnderWine())
        GTEST_SKIP() << "Wine gives datagrams from other loopback addresses the source 127.0.0.1";
    bindTo ("127.0.0.1", port);
    sendFrom ("127.0.0.1", port, report);

    // The datagram is read and posted on the receiver thread; switch address before the post runs.
    juce::Thread::sleep (300);
    // The report was read during the sleep, but its post has not run yet. The address change makes
    // that post drop the old unit's data while the thread keeps going.
    state().setProperty (DEVICE_IP, "127.0.0.2", nullptr);
    EXPECT_TRUE (receiver->isThreadRunning());
    MessageThread::pumpFor (200);
    EXPECT_EQ (knobs(), "");

    sendFrom ("127.0.0.2", port, report);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return knobs() == knobText; }));
}

TEST_F (ReceiverTest, BindFailureIsReportedOnceConnected)
{
    bindTo ("127.0.0.1", port);
    sendFrom ("127.0.0.1", port, report);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return recorder->changes.size() == 1; }));

    // A socket without address reuse holds the next port, so the receiver's bind must fail.
    const int taken = freeUdpPort();
    // A plain socket bound to every interface on that port, with no reuse option set, makes the
    // receiver's bind to it fail.
    const int blocker = sva::test::openSocket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (taken));
    address.sin_addr.s_addr = htonl (INADDR_ANY);
    ASSERT_EQ (::bind (blocker, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    state().setProperty (DEVICE_PORT, taken, nullptr);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return recorder->changes.size() == 2; }));
    EXPECT_EQ (recorder->changes[1], "false:Invalid IP or Port / bind failed");
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == 0; }));
    // A failed bind leaves getBoundPort at the previous port, even though that port is released as
    // well.
    EXPECT_EQ (receiver->getBoundPort(), port);
    EXPECT_TRUE (portIsFree (port));

    // A later change that leaves a usable port binds again.
    state().setProperty (DEVICE_PORT, port, nullptr);
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == port; }));
    sva::test::closeSocket (blocker);
}

TEST_F (ReceiverTest, CallsQueuedForADeletedReceiverDoNothing)
{
    bindTo ("127.0.0.1", port);
    sendFrom ("127.0.0.1", port, report);
    juce::Thread::sleep (300); // read and posted, not yet run

    // The datagram has been read and posted during the sleep. Destroying the receiver now must
    // make that queued call change neither the tree nor the status.
    receiver.reset();
    MessageThread::pumpFor (100);
    EXPECT_EQ (knobs(), "");
    EXPECT_TRUE (recorder->changes.isEmpty());
}
