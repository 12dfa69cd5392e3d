// Destroying a receiver in each of its states, on the message thread or on a host's thread while the
// message loop runs: it leaves no thread behind, and the port is free for the next one.
#include "plugin/network/UDPReceiver.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "tests/support/StateTreeTestProcessor.h"

#include <gtest/gtest.h>

#include <thread>

#include "ReceiverTestSupport.h"

using sva::test::MessageThread;

namespace
{
    // The states a receiver can be in when it is destroyed; each one except neverBound starts from
    // a bound receiver that has heard a report.
    enum class ReceiverState
    {
        neverBound,
        receiving,
        stoppedByPortZero,
        bindFailed,
        movedToAnotherPort
    };

    struct ShutdownCase
    {
        const char* name;
        ReceiverState state;
        // When true, a separate std::thread destroys the receiver while the test thread keeps
        // pumping the message loop.
        bool onAnotherThread;
    };

    // Lets gtest show a case by its name in failure messages.
    void PrintTo (const ShutdownCase& shutdownCase, std::ostream* out) { *out << shutdownCase.name; }

    // Counts the receiver's own threads; -1 off Linux, where the thread checks in the test are
    // skipped.
    int receiverThreads() { return sva::test::countThreadsNamed ("UDP Receiver Thread"); }

    class ReceiverShutdownTest : public ::testing::TestWithParam<ShutdownCase>
    {
    protected:
        /** Brings the receiver into the case's state; returns the port it used (0 for none). */
        int prepare (ReceiverState wanted)
        {
            auto& state = owner.apvts.state;
            // A never-bound receiver has no port, and returning 0 keeps the port check from
            // running.
            if (wanted == ReceiverState::neverBound)
                return 0;

            const int port = sva::test::freeUdpPort();
            state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
            state.setProperty (DEVICE_PORT, port, nullptr);
            EXPECT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == port; }));

            sva::test::ReportSender unit;
            EXPECT_TRUE (unit.send (port, sva::test::numberedReport (1)));
            // A report from loopback makes the receiver connected; each later state is reached
            // from here.
            EXPECT_TRUE (MessageThread::pumpUntil ([&] { return receiver->isConnected(); }));

            switch (wanted)
            {
                case ReceiverState::stoppedByPortZero:
                    // Port 0 stops the listening without naming another port; the first port is
                    // returned and must be free after destruction.
                    state.setProperty (DEVICE_PORT, 0, nullptr);
                    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == 0; }));
                    break;

                case ReceiverState::bindFailed:
                    // The blocker takes a free port without address reuse, so the receiver's bind
                    // on it fails and it drops the connection; the first port is returned and
                    // checked.
                    blocker.setEnablePortReuse (false);
                    EXPECT_TRUE (blocker.bindToPort (0));
                    state.setProperty (DEVICE_PORT, blocker.getBoundPort(), nullptr);
                    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return ! receiver->isConnected(); }));
                    break;

                case ReceiverState::movedToAnotherPort:
                {
                    const int otherPort = sva::test::freeUdpPort();
                    state.setProperty (DEVICE_PORT, otherPort, nullptr);
                    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == otherPort; }));
                    // Here the receiver holds otherPort when destroyed, so that is the port
                    // checked afterwards.
                    return otherPort;
                }

                // Listed so that the switch names every enumerator.
                case ReceiverState::neverBound:
                case ReceiverState::receiving:
                    break;
            }
            return port;
        }

        sva::test::StateTreeTestProcessor owner;
        std::unique_ptr<MVW::UDPReceiver> receiver = std::make_unique<MVW::UDPReceiver> (owner.apvts);
        // Holds its port in the bindFailed case until the fixture ends; that port is never the one
        // prepare returns.
        juce::DatagramSocket blocker { false };
    };
} // namespace

TEST_P (ReceiverShutdownTest, LeavesNoThreadBehindAndFreesThePort)
{
    const int threadsBefore = receiverThreads();
    const int port = prepare (GetParam().state);

    if (GetParam().onAnotherThread)
    {
        // A host's thread destroys it while the message loop goes on.
        std::atomic<bool> done { false };
        // Destroys the receiver off the message thread; the test thread pumps messages for up to
        // 10 s until it is done, then joins.
        std::thread host ([&] { receiver.reset(); done = true; });
        EXPECT_TRUE (MessageThread::pumpUntil ([&] { return done.load(); }, 10000));
        host.join();
    }
    else
    {
        receiver.reset();
    }

    // The destructor has waited for every thread it had: they are gone as soon as the system has let them exit.
    if (threadsBefore >= 0)
    {
        // The count must fall to zero for both the receiver's thread and the shared port's thread,
        // whatever the count was before.
        EXPECT_EQ (sva::test::countThreadsNamedOnceExited ("UDP Receiver Thread", 0), 0);
        EXPECT_EQ (sva::test::countThreadsNamedOnceExited ("UDP Report Port", 0), 0);
    }
    if (port > 0)
    {
        // Checked only when prepare bound a port: a socket without address reuse must be able to
        // take it.
        EXPECT_TRUE (sva::test::portIsFree (port));
    }
    // With the last receiver gone, the registry keeps no port open.
    EXPECT_EQ (MVW::ReportPortRegistry::getNumOpenPorts(), 0);
}

// One test per case; the name lambda makes each case's name part of its test's name.
INSTANTIATE_TEST_SUITE_P (
    Receiver, ReceiverShutdownTest,
    ::testing::Values (ShutdownCase { "NeverBound", ReceiverState::neverBound, false },
                       ShutdownCase { "Receiving", ReceiverState::receiving, false },
                       ShutdownCase { "ReceivingDestroyedOnAHostThread", ReceiverState::receiving, true },
                       ShutdownCase { "StoppedByPortZero", ReceiverState::stoppedByPortZero, false },
                       ShutdownCase { "AfterAFailedBind", ReceiverState::bindFailed, false },
                       ShutdownCase { "MovedToAnotherPort", ReceiverState::movedToAnotherPort, false },
                       ShutdownCase { "MovedToAnotherPortDestroyedOnAHostThread", ReceiverState::movedToAnotherPort, true }),
    [] (const ::testing::TestParamInfo<ShutdownCase>& info) { return std::string (info.param.name); });
