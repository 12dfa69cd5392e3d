// The slot between the report-reading threads and the message thread: one report and one queued call at
// most, the newest report winning.
#include "plugin/network/LatestReportSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using MVW::LatestReportSlot;

namespace
{
    // Builds a report whose knob and comp texts both carry n, with loopback as the sender, so a
    // test can tell which of several reports the slot gave back.
    LatestReportSlot::Report numbered (int n)
    {
        return { "{\"knobs\": [[" + juce::String (n) + "]]}\"", "{\"comp\": " + juce::String (n) + "}", "127.0.0.1" };
    }
} // namespace

TEST (LatestReportSlot, OnlyTheFirstReportAsksForACallAndTheNewestIsTaken)
{
    LatestReportSlot slot;
    // An empty slot holds nothing, and take on it yields an empty optional rather than a report.
    EXPECT_FALSE (slot.holdsReport());
    EXPECT_FALSE (slot.take().has_value());

    // Only the put that finds no call queued returns true, telling the caller to queue one; puts 2
    // and 3 each replace the waiting report, so two reports count as overtaken.
    EXPECT_TRUE (slot.put (numbered (1)));
    EXPECT_FALSE (slot.put (numbered (2)));
    EXPECT_FALSE (slot.put (numbered (3)));
    EXPECT_TRUE (slot.isCallQueued());
    EXPECT_EQ (slot.getNumOvertaken(), 2);

    // take hands over report 3, the newest, and clears both the report and the queued-call flag.
    const auto taken = slot.take();
    ASSERT_TRUE (taken.has_value());
    EXPECT_EQ (taken->knobText, numbered (3).knobText);
    EXPECT_EQ (taken->compText, numbered (3).compText);
    EXPECT_EQ (taken->sender, "127.0.0.1");
    EXPECT_FALSE (slot.holdsReport());
    EXPECT_FALSE (slot.isCallQueued());

    // Once taken, the next report needs a call of its own.
    EXPECT_TRUE (slot.put (numbered (4)));
}

TEST (LatestReportSlot, ACallThatFindsNothingStillLetsTheNextReportAskAgain)
{
    LatestReportSlot slot;
    EXPECT_TRUE (slot.put (numbered (1)));
    ASSERT_TRUE (slot.take().has_value());
    // The first take already cleared the flag, so this empty take changes nothing and put 2 still
    // asks for a call.
    EXPECT_FALSE (slot.take().has_value());
    EXPECT_TRUE (slot.put (numbered (2)));
}

TEST (LatestReportSlot, ACallThatCouldNotBePostedIsAskedForAgain)
{
    LatestReportSlot slot;
    EXPECT_TRUE (slot.put (numbered (1)));
    // callNotPosted clears the flag while report 1 still waits, so put 2 asks for a call again and
    // replaces report 1.
    slot.callNotPosted();
    EXPECT_TRUE (slot.put (numbered (2)));
    EXPECT_EQ (slot.take()->knobText, numbered (2).knobText);
}

TEST (LatestReportSlot, AFastProducerNeverHasMoreThanOneCallQueuedAndTheLastReportWins)
{
    constexpr int reports = 20000;
    LatestReportSlot slot;
    std::atomic<int> queuedCalls { 0 }, mostQueued { 0 }, calls { 0 };
    std::atomic<bool> producing { true };

    std::thread producer ([&]
    {
        for (int n = 1; n <= reports; ++n)
        {
            if (slot.put (numbered (n)))
            {
                // queuedCalls counts calls asked for but not yet run; the compare-exchange loop
                // raises mostQueued to the highest count seen, reloading seen whenever the
                // exchange fails.
                const int now = ++queuedCalls;
                int seen = mostQueued.load();
                while (now > seen && ! mostQueued.compare_exchange_weak (seen, now)) {}
            }
        }
        producing = false;
    });

    // The consumer plays the message thread: it runs a call whenever one is queued, now and then late.
    juce::String lastTaken;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while ((producing || queuedCalls.load() > 0) && juce::Time::getMillisecondCounter() < deadline)
    {
        if (queuedCalls.load() == 0)
        {
            std::this_thread::yield();
            continue;
        }

        // Every seventh call sleeps 200 µs, so puts pile up meanwhile and overtake one another.
        if ((++calls % 7) == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        // The count drops before take: take clears the flag, and a put returning true in between
        // would otherwise briefly make two calls queued.
        --queuedCalls;
        if (const auto taken = slot.take())
            lastTaken = taken->knobText;
    }
    producer.join();

    EXPECT_EQ (mostQueued.load(), 1);
    EXPECT_EQ (lastTaken, numbered (reports).knobText);
    EXPECT_FALSE (slot.holdsReport());
    EXPECT_GT (slot.getNumOvertaken(), 0);
    EXPECT_LT (calls.load(), reports);
}
