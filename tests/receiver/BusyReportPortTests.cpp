// A report port that another program on this computer holds: the receiver says so (REPORT_PORT_BUSY, with
// the port), tries again now and then, and takes the port once it is free.
#include "plugin/network/UDPReceiver.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "tests/support/StateTreeTestProcessor.h"
#include "ReceiverTestSupport.h"

#include <gtest/gtest.h>

#include "tests/support/TestSocketApi.h"

using sva::test::MessageThread;
using sva::test::freeUdpPort;

namespace
{
    /** A plain datagram socket bound to the port on all addresses, without address reuse, as another
        program's would be. */
    struct PortHolder
    {
        explicit PortHolder (int port)
        {
            handle = sva::test::openSocket (AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons (static_cast<uint16_t> (port));
            address.sin_addr.s_addr = htonl (INADDR_ANY);
            bound = handle >= 0 && ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        }

        ~PortHolder() { release(); }

        void release()
        {
            if (handle >= 0)
                sva::test::closeSocket (handle);
            handle = -1;
        }

        int handle = -1;
        bool bound = false;
    };

    /** Every value REPORT_PORT_BUSY takes, in order. */
    struct BusyRecorder : juce::ValueTree::Listener
    {
        explicit BusyRecorder (juce::ValueTree& t) : tree (t) { tree.addListener (this); }
        ~BusyRecorder() override { tree.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
        {
            if (property == REPORT_PORT_BUSY)
                values.add (changed.getProperty (REPORT_PORT_BUSY));
        }

        juce::ValueTree& tree;
        juce::Array<int> values;
    };

    class BusyPortTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            recorder.reset();
            receiver.reset();
            MessageThread::pumpFor (10);
        }

        void start()
        {
            receiver = std::make_unique<MVW::UDPReceiver> (owner.apvts);
            recorder = std::make_unique<BusyRecorder> (owner.apvts.state);
        }

        void listenOn (int toPort)
        {
            owner.apvts.state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
            owner.apvts.state.setProperty (DEVICE_PORT, toPort, nullptr);
        }

        int busyInTree() { return owner.apvts.state.getProperty (REPORT_PORT_BUSY, 0); }

        sva::test::StateTreeTestProcessor owner;
        std::unique_ptr<MVW::UDPReceiver> receiver;
        std::unique_ptr<BusyRecorder> recorder;
        int port = freeUdpPort();
    };
} // namespace

TEST_F (BusyPortTest, APortHeldByAnotherSocketIsPublishedAndTakenOnceFree)
{
    PortHolder holder (port);
    ASSERT_TRUE (holder.bound);
    start();
    listenOn (port);

    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return busyInTree() == port; }, 5000))
        << "the receiver did not tell that the port is held";
    EXPECT_EQ (receiver->getBusyPort(), port);
    EXPECT_EQ (receiver->getListeningPort(), 0);

    // The other program lets go: within a few tries the port is ours and the unit's reports arrive.
    holder.release();
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == port; },
                                           4 * MVW::UDPReceiver::busyPortRetryMs + 2000));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return busyInTree() == 0; }, 2000));
    EXPECT_EQ (recorder->values, juce::Array<int> ({ port, 0 }));

    sva::test::ReportSender unit;
    ASSERT_TRUE (unit.send (port, sva::test::numberedReport (7)));
    EXPECT_TRUE (MessageThread::pumpUntil ([&]
    {
        return owner.apvts.state.getProperty (UDP_JSON_DATA_KNOBS).toString() == sva::test::numberedKnobText (7);
    }, 3000));
    EXPECT_GT (receiver->getLastReportTime(), 0);
}

TEST_F (BusyPortTest, MovingToAFreePortOrLosingTheAddressClearsTheNotice)
{
    PortHolder holder (port);
    ASSERT_TRUE (holder.bound);
    start();
    listenOn (port);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return busyInTree() == port; }, 5000));

    // The unit names another port: that one is free.
    const int other = freeUdpPort();
    owner.apvts.state.setProperty (DEVICE_PORT, other, nullptr);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == other && busyInTree() == 0; }, 5000));

    // Back to the held port, then no unit at all.
    owner.apvts.state.setProperty (DEVICE_PORT, port, nullptr);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return busyInTree() == port; }, 5000));
    owner.apvts.state.setProperty (DEVICE_IP, "", nullptr);
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return busyInTree() == 0; }, 5000));
}

TEST_F (BusyPortTest, APortHeldByAnotherProcessIsPublished)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the holder process is a Python one-liner, which the Windows test machine does not have";
#else
    if (! juce::File ("/usr/bin/python3").existsAsFile())
        GTEST_SKIP() << "no /usr/bin/python3 to hold the port from another process";

    // Another program binds the port (no address reuse) and says so; it holds it for a minute at most.
    juce::ChildProcess other;
    const juce::String script = "import socket,time; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); "
                                "s.bind(('0.0.0.0'," + juce::String (port) + ")); print('bound', flush=True); time.sleep(60)";
    ASSERT_TRUE (other.start (juce::StringArray { "/usr/bin/python3", "-c", script }));
    struct EndsWithTheTest { juce::ChildProcess& process; ~EndsWithTheTest() { process.kill(); } } ends { other };

    // The pipe is read with fread, which waits for as many bytes as asked: ask for the line exactly.
    char line[7] {};
    const int got = other.readProcessOutput (line, 6);
    const juce::String said (line, (size_t) juce::jmax (0, got));
    ASSERT_TRUE (said.contains ("bound")) << said;
    ASSERT_FALSE (sva::test::portIsFree (port)) << "the other process does not hold the port";

    start();
    listenOn (port);
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return busyInTree() == port; }, 5000));
    EXPECT_EQ (receiver->getListeningPort(), 0);
#endif
}
