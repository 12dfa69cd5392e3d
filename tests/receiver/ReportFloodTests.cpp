// A flood of reports from the unit's address: at most one report waits for the message thread, and it is
// the newest one.
#include "plugin/network/UDPReceiver.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "tests/support/StateTreeTestProcessor.h"

#include <gtest/gtest.h>

#include <thread>

#include "ReceiverTestSupport.h"

using sva::test::MessageThread;
using sva::test::numberedKnobText;
using sva::test::numberedReport;

namespace
{
    /** Counts the changes of the knob text in the tree. */
    struct KnobTextChanges : juce::ValueTree::Listener
    {
        explicit KnobTextChanges (juce::ValueTree& t) : tree (t) { tree.addListener (this); }
        ~KnobTextChanges() override { tree.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            if (property == UDP_JSON_DATA_KNOBS)
                ++count;
        }

        juce::ValueTree& tree;
        int count = 0;
    };

    /** Waits, without running the message loop, until the value stays the same for a while. */
    template <typename Read>
    void waitUntilSettled (Read read, int quietMs = 200, int limitMs = 10000)
    {
        const auto limit = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (limitMs);
        auto last = read();
        auto since = juce::Time::getMillisecondCounter();
        while (juce::Time::getMillisecondCounter() < limit)
        {
            juce::Thread::sleep (10);
            const auto now = read();
            if (now != last)
            {
                last = now;
                since = juce::Time::getMillisecondCounter();
            }
            else if (juce::Time::getMillisecondCounter() - since >= static_cast<juce::uint32> (quietMs))
                return;
        }
    }
} // namespace

TEST (ReportFlood, OneReportWaitsForTheMessageThreadAndTheLastOneWins)
{
    constexpr int floodSize = 2000;

    sva::test::StateTreeTestProcessor owner;
    auto& state = owner.apvts.state;
    MVW::UDPReceiver receiver (owner.apvts);
    const int port = sva::test::freeUdpPort();
    state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
    state.setProperty (DEVICE_PORT, port, nullptr);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return receiver.getListeningPort() == port; }));

    KnobTextChanges changes (state);
    const auto& pending = receiver.getPendingReport();
    sva::test::ReportSender unit;

    // The message thread is busy elsewhere (it runs nothing) while the unit sends at about 4000 reports/s.
    bool slotEverWaitedWithoutCall = false;
    for (int n = 1; n <= floodSize; ++n)
    {
        ASSERT_TRUE (unit.send (port, numberedReport (n)));
        if (pending.holdsReport() && ! pending.isCallQueued())
            slotEverWaitedWithoutCall = true;
        std::this_thread::sleep_for (std::chrono::microseconds (250));
    }
    waitUntilSettled ([&] { return pending.getNumOvertaken(); });

    // The newest report, alone after the flood, replaces whatever waits.
    ASSERT_TRUE (unit.send (port, numberedReport (floodSize + 1)));
    waitUntilSettled ([&] { return pending.getNumOvertaken(); });
    EXPECT_TRUE (pending.holdsReport());
    EXPECT_TRUE (pending.isCallQueued());
    EXPECT_FALSE (slotEverWaitedWithoutCall);
    // How many datagrams of a flood the system delivers depends on its socket buffers (Wine's take fewer than
    // Linux's); a quarter of them overtaken shows that the flood piled up in the slot rather than in calls.
    EXPECT_GE (pending.getNumOvertaken(), floodSize / 4) << "the reports were not left waiting in the slot";

    // When the message thread runs again it applies one report, the newest, once.
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return state.getProperty (UDP_JSON_DATA_KNOBS).toString()
                                                        == numberedKnobText (floodSize + 1); }));
    MessageThread::pumpFor (200);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (state.getProperty (UDP_JSON_DATA_COMP).toString(), "{\"comp\": " + juce::String (floodSize + 1) + "}");
    EXPECT_FALSE (pending.holdsReport());
    EXPECT_FALSE (pending.isCallQueued());

    // And the next report reaches the tree at once.
    ASSERT_TRUE (unit.send (port, numberedReport (floodSize + 2)));
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return state.getProperty (UDP_JSON_DATA_KNOBS).toString()
                                                        == numberedKnobText (floodSize + 2); }));
}
