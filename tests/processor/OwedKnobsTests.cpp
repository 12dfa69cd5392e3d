// Which knobs the unit still owes the host, and which return of the unit is met by a resync.
#include "plugin/processor/OwedKnobs.h"
#include "plugin/processor/PluginProcessor.h"
#include "tests/support/StateTreeTestProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace
{
    // Each test gets a fresh processor built from the plug-in's real parameter layout, plus an
    // OwedKnobs tracker that reads that processor's parameter state.
    struct OwedKnobsFixture : ::testing::Test
    {
        sva::test::StateTreeTestProcessor processor { MVW::PluginProcessor::createParameterLayout() };
        MVW::OwedKnobs owed { processor.apvts };

        /** What the processor's parameter listener does for a change made by the host. */
        void hostSets (int knob, float plainValue)
        {
            // The knob number is used as the parameter ID. Going through the normalised value
            // means the plain value is clamped and snapped exactly as the parameter would store
            // it.
            auto* parameter = processor.apvts.getParameter (juce::String (knob));
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
            // The tracker is told only after the parameter already holds the new value, in the
            // same order the processor's listener uses.
            owed.hostChanged (knob);
        }

        /** A complete report from a unit that shows the host's values for every knob. */
        void reportInStep (const juce::String& ip, const juce::String& serial)
        {
            // Passing false to beginReport and then reporting the host's own value for every knob
            // settles anything owed. endReport then records the unit's address and serial, which
            // later unitBound calls are compared against.
            const bool resync = owed.beginReport (false);
            for (int knob = 0; knob < MVW::OwedKnobs::numKnobs; ++knob)
                owed.settleIfShown (knob, owed.hostValue (knob));
            owed.endReport (ip, serial, resync);
        }
    };
} // namespace

TEST_F (OwedKnobsFixture, AHostChangeIsOwedUntilAReportShowsItsValue)
{
    EXPECT_FALSE (owed.isOwed (3));
    hostSets (3, 120.25f);
    EXPECT_TRUE (owed.isOwed (3));
    EXPECT_FALSE (owed.isOwed (4));

    owed.settleIfShown (3, 40.0f); // the unit still shows its old value
    EXPECT_TRUE (owed.isOwed (3));
    // While a knob is owed, a reported value that differs from the host's loses to the host's
    // value, and one that matches does not.
    EXPECT_TRUE (owed.hostValueWins (3, 40.0f));
    EXPECT_FALSE (owed.hostValueWins (3, 120.25f));

    owed.settleIfShown (3, 120.25f);
    EXPECT_FALSE (owed.isOwed (3));
    EXPECT_FALSE (owed.hostValueWins (3, 40.0f)) << "a settled knob follows the unit";
}

TEST_F (OwedKnobsFixture, ReportedValuesCompareAsTheParameterWouldHoldThem)
{
    hostSets (2, 255.0f);
    // Reported values are clamped to 0..255 and snapped to the 0.01 step before they are compared.
    // So 300 becomes 255, and 254.999 rounds to 255.00; both equal the host's value. 254.98 is a
    // separate step, so the host's value wins.
    EXPECT_FALSE (owed.hostValueWins (2, 300.0f)) << "clamped to the range, 300 is the host's 255";
    EXPECT_FALSE (owed.hostValueWins (2, 254.999f));
    EXPECT_TRUE (owed.hostValueWins (2, 254.98f));

    hostSets (0, 1.0f);
    EXPECT_FALSE (owed.hostValueWins (0, 1.0f));
    // Knob 0 is the Bypass switch, so a report of 1 matches the host and a report of 0 does not.
    EXPECT_TRUE (owed.hostValueWins (0, 0.0f));

    EXPECT_FALSE (owed.hostValueWins (8, 5.0f)) << "no knob 8";
    // Knob numbers outside the range, above or below it, are ignored rather than marked.
    owed.hostChanged (9);
    owed.hostChanged (-1);
    EXPECT_FALSE (owed.isOwed (9));
}

TEST_F (OwedKnobsFixture, WhichReturnOfTheUnitIsMetByAResync)
{
    struct Case
    {
        const char* name;
        std::function<void (MVW::OwedKnobs&)> events; // after a complete report from 10.77.0.5, serial SVOWED0001
        bool resyncDue;
        bool reportTakenWhole;
        bool resyncReport;
    };

    // Each case starts just after one complete report from a unit. A resync is due when that
    // unit's serial returns, or when the same address returns with no serial. A different serial,
    // or an unknown serial at another address, leaves nothing due. When the unit is bound again, a
    // report passed with false does not count as a resync.
    const Case cases[] = {
        { "reports stop, then resume", [] (auto& o) { o.unitFellSilent(); }, true, false, true },
        { "the same unit bound again", [] (auto& o) { o.unitFellSilent(); o.unitBound ("10.77.0.5", "SVOWED0001"); }, true, true, true },
        { "the same unit bound at a new address", [] (auto& o) { o.unitBound ("10.77.0.9", "SVOWED0001"); }, true, true, true },
        { "the same unit bound while nothing was noticed", [] (auto& o) { o.unitBound ("10.77.0.5", "SVOWED0001"); }, true, true, true },
        { "the same unit bound, a restored project already sent",
          [] (auto& o) { o.unitFellSilent(); o.unitBound ("10.77.0.5", "SVOWED0001"); }, true, false, false },
        { "another unit bound", [] (auto& o) { o.unitFellSilent(); o.unitBound ("10.77.0.6", "SVOTHER001"); }, false, true, false },
        { "another unit at the same address", [] (auto& o) { o.unitBound ("10.77.0.5", "SVOTHER001"); }, false, true, false },
        { "no serial number known, same address", [] (auto& o) { o.unitBound ("10.77.0.5", ""); }, true, true, true },
        { "no serial number known, other address", [] (auto& o) { o.unitBound ("10.77.0.6", ""); }, false, true, false },
        { "nothing happened", [] (auto&) {}, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MVW::OwedKnobs fresh { processor.apvts };
        // Each case gets its own tracker so one case's bindings cannot reach the next. The first
        // report, taken whole, gives the tracker a unit to compare later bindings with.
        fresh.endReport ("10.77.0.5", "SVOWED0001", fresh.beginReport (true));
        c.events (fresh);

        EXPECT_EQ (fresh.isResyncDue(), c.resyncDue);
        const bool resync = fresh.beginReport (c.reportTakenWhole);
        EXPECT_EQ (resync, c.resyncReport);

        fresh.endReport ("10.77.0.5", "SVOWED0001", resync);
        EXPECT_FALSE (fresh.isResyncDue()) << "one report ends it";
    }
}

TEST_F (OwedKnobsFixture, NothingIsDueBeforeTheFirstReportOfAnyUnit)
{
    hostSets (5, 10.0f);
    // No unit has reported yet, so there is nothing to return to, and falling silent makes no
    // resync due.
    owed.unitFellSilent();
    EXPECT_FALSE (owed.isResyncDue());
    owed.unitBound ("10.77.0.5", "SVOWED0001");
    EXPECT_FALSE (owed.isResyncDue()) << "a first binding takes the unit's report whole";
}

TEST_F (OwedKnobsFixture, AReportWithoutAUnitLeavesTheResyncDue)
{
    reportInStep ("10.77.0.5", "SVOWED0001");
    owed.unitFellSilent();
    hostSets (1, 99.0f);

    // A stored report applied while no unit is bound (an empty address) proves nothing about the unit.
    owed.endReport ("", "", owed.beginReport (true));
    EXPECT_TRUE (owed.isResyncDue());
    EXPECT_TRUE (owed.isOwed (1));
}

TEST_F (OwedKnobsFixture, ChangesFromManyThreadsAreAllCounted)
{
    reportInStep ("10.77.0.5", "SVOWED0001");

    std::vector<std::thread> threads;
    // Four threads each mark 2000 changes, spread over every knob by (t + i) modulo the knob
    // count, so each knob is marked many times at once. Every knob must still end up owed, which
    // shows that no mark was lost.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([this, t] {
            for (int i = 0; i < 2000; ++i)
                owed.hostChanged ((t + i) % MVW::OwedKnobs::numKnobs);
        });
    for (auto& thread : threads)
        thread.join();

    for (int knob = 0; knob < MVW::OwedKnobs::numKnobs; ++knob)
    {
        EXPECT_TRUE (owed.isOwed (knob)) << knob;
        // One report showing the host's own value clears a knob, however many times it was marked.
        owed.settleIfShown (knob, owed.hostValue (knob));
        EXPECT_FALSE (owed.isOwed (knob)) << knob;
    }
}
