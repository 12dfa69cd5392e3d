/*
 * Tests how the processor takes the unit's JSON reports: `processJson` directly, and the
 * `UDP_JSON_DATA_KNOBS` / `UDP_JSON_DATA_COMP` properties and `pluginInitValue` as the receiver
 * and host drive them. While `PLUGIN_INIT` is true, a report is taken whole and the flag is
 * cleared. After that, only knobs flagged as overridden move, but every entry's flag is recorded
 * in a `MANUAL_OVERRIDE` child of the knob's node. Malformed text, and a report for another
 * address, leave the state as it was. The table case checks every knob's value and record, the
 * flag, and `COMP` after each text.
 */
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
    constexpr int numKnobs = 8;
    constexpr float untouched = -1.0f; // in a table: the parameter keeps its default

    struct ReportFixture : ::testing::Test
    {
        MVW::PluginProcessor processor;
        // Bound to the processor's tree, so `processor` must stay declared above it and be built
        // first.
        juce::ValueTree& state = processor.apvts.state;

        float value (int knob) const { return processor.apvts.getRawParameterValue (juce::String (knob))->load(); }

        juce::ValueTree paramNode (int knob) const { return state.getChildWithProperty ("id", juce::String (knob)); }

        /** -1 without a record, else the recorded flag. */
        int overrideFlag (int knob) const
        {
            const auto record = paramNode (knob).getChildWithName (MANUAL_OVERRIDE);
            // A record is a `MANUAL_OVERRIDE` child holding a property of the same name; a missing
            // child gives -1, so "never recorded" is told apart from "recorded false".
            return record.isValid() ? (static_cast<bool> (record.getProperty (MANUAL_OVERRIDE)) ? 1 : 0) : -1;
        }

        // Counts records rather than finding the first one, so a duplicate record shows up as 2.
        int overrideChildren (int knob) const
        {
            int count = 0;
            for (const auto& child : paramNode (knob))
                count += child.hasType (MANUAL_OVERRIDE) ? 1 : 0;
            return count;
        }

        bool pluginInit() const { return static_cast<bool> (state.getProperty (PLUGIN_INIT)); }

        // Goes through the processor member, not the tree property; as
        // RaisingPluginInitTakesTheLastReportWhole expects, raising it reapplies the last
        // delivered report.
        void setPluginInit (bool on) { processor.pluginInitValue = on; }

        /** Applies a text the way the receiver delivers it: as the knob property, for the current address. */
        void deliver (const juce::String& text) { state.setProperty (UDP_JSON_DATA_KNOBS, text, nullptr); }

        void setHostValue (int knob, float plainValue)
        {
            auto* parameter = processor.apvts.getParameter (juce::String (knob));
            // `setValueNotifyingHost` takes a 0..1 value, so the plain value is normalised first;
            // this notifies listeners just as a host edit would.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }
    };

    // The first item is the value and the fifth the override flag; the middle items are fixed. For
    // example, `entry (20.5, true)` gives "[20.5, 0, 255, 0, 1]".
    juce::String entry (double value, bool overridden)
    {
        return "[" + juce::String (value) + ", 0, 255, 0, " + (overridden ? "1" : "0") + "]";
    }

    /** A report as the unit writes it: "knobs" first, then ", " and "comp". */
    juce::String report (const juce::StringArray& entries, int comp = 0)
    {
        // For example, `report ({ entry (1, false) }, 6)` gives {"knobs": [[1, 0, 255, 0, 0]],
        // "comp": 6}.
        return "{\"knobs\": [" + entries.joinIntoString (", ") + "], \"comp\": " + juce::String (comp) + "}";
    }
} // namespace

TEST_F (ReportFixture, ReportCases)
{
    // One report text, the `PLUGIN_INIT` flag set before it, and the expected knob values,
    // records, flag and `COMP` afterwards; an empty `comp` means the property must not exist.
    struct Case
    {
        const char* name;
        juce::String text;
        bool initBefore;
        std::vector<float> values;      // per knob 0..7; untouched keeps the default
        std::vector<int> flags;         // per knob 0..7: -1 no record, 0 or 1 the recorded flag
        bool initAfter;
        std::optional<int> comp;
    };

    const std::vector<int> noRecords (numKnobs, -1);
    const std::vector<float> noValues (numKnobs, untouched);

    // The cases show a `COMP` of 32-bit integer size being stored even when the knobs part is
    // unusable. A fraction, a string or a value too large for 32 bits stores nothing. A non-entry
    // in the knob list ends the knobs there, keeping those before it, and also drops `comp`. Knob
    // 0 is snapped into 0..1 (5 becomes 1), and the others into 0..255 (300 becomes 255, -5
    // becomes 0, 127.504 becomes 127.5).
    const Case cases[] = {
        { "empty text", "", true, noValues, noRecords, true, std::nullopt },
        { "empty knobs still stores comp", "{\"knobs\": [], \"comp\": 3}", true, noValues, noRecords, true, 3 },
        { "knobs not an array", "{\"knobs\": 5, \"comp\": 4}", true, noValues, noRecords, true, 4 },
        { "knobs an object", "{\"knobs\": {\"0\": [1, 0, 1, 0, 1]}, \"comp\": 4}", true, noValues, noRecords, true, 4 },
        { "short array, taken whole while initialising",
          report ({ entry (1, false), entry (10, false), entry (20.5, true) }, 6), true,
          { 1, 10, 20.5f, untouched, untouched, untouched, untouched, untouched }, { 0, 0, 1, -1, -1, -1, -1, -1 }, false, 6 },
        { "ten entries: 8 and 9 match no parameter, 7 sets Brightness",
          report ({ entry (1, false), entry (11, false), entry (21, false), entry (31, false), entry (41, false),
                    entry (51, false), entry (61, false), entry (71, false), entry (81, true), entry (91, true) }), true,
          { 1, 11, 21, 31, 41, 51, 61, 71 }, { 0, 0, 0, 0, 0, 0, 0, 0 }, false, 0 },
        { "a number instead of entry 3 ends the report",
          "{\"knobs\": [[1,0,1,0,0], [5,0,255,0,0], [6,0,255,0,1], 7, [8,0,255,0,1]], \"comp\": 9}", true,
          { 1, 5, 6, untouched, untouched, untouched, untouched, untouched }, { 0, 0, 1, -1, -1, -1, -1, -1 }, true, std::nullopt },
        { "an entry of four items is treated the same",
          "{\"knobs\": [[1,0,1,0,0], [5,0,255,0,0], [6,0,255,0,1], [7,0,255,0], [8,0,255,0,1]], \"comp\": 9}", true,
          { 1, 5, 6, untouched, untouched, untouched, untouched, untouched }, { 0, 0, 1, -1, -1, -1, -1, -1 }, true, std::nullopt },
        { "after initialising only overridden knobs move, every flag is recorded",
          report ({ entry (1, false), entry (10, false), entry (100, true), entry (30, false) }), false,
          { untouched, untouched, 100, untouched, untouched, untouched, untouched, untouched }, { 0, 0, 1, 0, -1, -1, -1, -1 }, false, 0 },
        { "values are snapped to the range, bypass to 0..1",
          report ({ entry (5, true), entry (300, true), entry (-5, true), entry (127.504, true), entry (0.004, true) }), false,
          { 1, 255, 0, 127.5f, 0, untouched, untouched, untouched }, { 1, 1, 1, 1, 1, -1, -1, -1 }, false, 0 },
        { "comp with a fraction", "{\"knobs\": [], \"comp\": 2.5}", true, noValues, noRecords, true, std::nullopt },
        { "comp as a string", "{\"knobs\": [], \"comp\": \"3\"}", true, noValues, noRecords, true, std::nullopt },
        { "comp beyond 32 bits", "{\"knobs\": [], \"comp\": 3000000000}", true, noValues, noRecords, true, std::nullopt },
        { "negative comp", "{\"comp\": -7}", true, noValues, noRecords, true, -7 },
        { "not JSON", "{\"knobs\": [[1,0,1,0,1]]", true, noValues, noRecords, true, std::nullopt },
        { "not an object", "[[1,0,1,0,1]]", true, noValues, noRecords, true, std::nullopt },
        { "null", "null", true, noValues, noRecords, true, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case, so no value, record or comp from an earlier case can
        // carry over.
        MVW::PluginProcessor fresh;
        auto& tree = fresh.apvts.state;
        fresh.pluginInitValue = c.initBefore;

        // Passing the tree's own `DEVICE_IP` makes the address match, so only the text decides the
        // outcome.
        fresh.processJson (c.text, tree.getProperty (DEVICE_IP).toString());

        for (int knob = 0; knob < numKnobs; ++knob)
        {
            const auto node = tree.getChildWithProperty ("id", juce::String (knob));
            const auto expected = c.values[(size_t) knob] == untouched ? 0.0f : c.values[(size_t) knob];
            EXPECT_FLOAT_EQ (fresh.apvts.getRawParameterValue (juce::String (knob))->load(), expected) << "knob " << knob;

            const auto record = node.getChildWithName (MANUAL_OVERRIDE);
            const int flag = record.isValid() ? (static_cast<bool> (record.getProperty (MANUAL_OVERRIDE)) ? 1 : 0) : -1;
            EXPECT_EQ (flag, c.flags[(size_t) knob]) << "knob " << knob;
        }

        EXPECT_EQ (static_cast<bool> (tree.getProperty (PLUGIN_INIT)), c.initAfter);
        if (c.comp.has_value())
        {
            // `COMP` must be stored as an int, not as the double the JSON parser may produce.
            EXPECT_TRUE (tree.getProperty (COMP).isInt());
            EXPECT_EQ (static_cast<int> (tree.getProperty (COMP)), *c.comp);
        }
        else
        {
            EXPECT_FALSE (tree.hasProperty (COMP));
        }
    }
}

TEST_F (ReportFixture, AReportForAnotherAddressIsIgnored)
{
    // The address differs from the processor's, so nothing is applied. `PLUGIN_INIT` also stays at
    // its initial true, and no `COMP` appears.
    processor.processJson (report ({ entry (1, true), entry (50, true) }, 3), "10.77.0.9");

    EXPECT_FLOAT_EQ (value (1), 0.0f);
    EXPECT_EQ (overrideFlag (1), -1);
    EXPECT_TRUE (pluginInit());
    EXPECT_FALSE (state.hasProperty (COMP));
}

TEST_F (ReportFixture, AnOverriddenKnobArrivesAsOneChangeGesture)
{
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { events.add ("value"); }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
        juce::StringArray events;
    } recorder;

    // Past initialising, only flagged entries move knobs, so only knob 3 changes here.
    setPluginInit (false);
    auto* parameter = processor.apvts.getParameter ("3");
    parameter->addListener (&recorder);

    // An empty address is expected to match a new processor's address.
    processor.processJson (report ({ entry (0, false), entry (0, false), entry (0, false), entry (64, true) }), "");
    parameter->removeListener (&recorder);

    // The move must be wrapped in begin and end gesture calls around exactly one value change.
    EXPECT_EQ (recorder.events, juce::StringArray ({ "begin", "value", "end" }));
    EXPECT_FLOAT_EQ (value (3), 64.0f);
}

TEST_F (ReportFixture, ListenersOfAKnobChangeStillSeeThePreviousFlag)
{
    // `PLUGIN_INIT` starts true, so this first report is taken whole: it clears the flag and
    // leaves knob 2 with a false record.
    processor.processJson (report ({ entry (0, false), entry (0, false), entry (20, false) }), ""); // knob 2: flag false
    ASSERT_EQ (overrideFlag (2), 0);
    ASSERT_FALSE (pluginInit());

    struct FlagAtChange : juce::AudioProcessorValueTreeState::Listener
    {
        explicit FlagAtChange (ReportFixture& f) : fixture (f) {}
        // Reads the record at the moment the value changes, so it shows whether the flag is
        // written before or after the move.
        void parameterChanged (const juce::String&, float) override { flagSeen = fixture.overrideFlag (2); }
        ReportFixture& fixture;
        int flagSeen = -2;
    } probe (*this);

    processor.apvts.addParameterListener ("2", &probe);
    processor.processJson (report ({ entry (0, false), entry (0, false), entry (99, true) }), "");
    processor.apvts.removeParameterListener ("2", &probe);

    // Seeing 0 here means the value is set first and the record is updated only afterwards.
    EXPECT_EQ (probe.flagSeen, 0);
    EXPECT_EQ (overrideFlag (2), 1);
    EXPECT_FLOAT_EQ (value (2), 99.0f);
}

TEST_F (ReportFixture, OverrideRecordsAreCreatedOnceThenUpdated)
{
    struct ChildCounter : juce::ValueTree::Listener
    {
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override
        {
            if (child.hasType (MANUAL_OVERRIDE))
            {
                ++added;
                // The record must already hold a bool when it is attached, so a tree listener
                // never sees an empty record.
                filledBeforeAttached = filledBeforeAttached && child.getProperty (MANUAL_OVERRIDE).isBool();
            }
        }
        int added = 0;
        bool filledBeforeAttached = true;
    } counter;
    state.addListener (&counter);

    // The entry for knob k in round r has value k+r and is flagged when k+r is odd. In the last
    // round (r = 10), knob 3 gets 13, which is flagged, so its expected flag is (3+10)%2 = 1.
    for (int round = 0; round < 11; ++round)
    {
        juce::StringArray entries;
        for (int knob = 0; knob < numKnobs; ++knob)
            entries.add (entry (knob + round, (knob + round) % 2 == 1));
        // The first round clears `PLUGIN_INIT`; the ten later rounds must only update the eight
        // records, never add more.
        deliver (report (entries));
    }
    state.removeListener (&counter);

    EXPECT_EQ (counter.added, numKnobs);
    EXPECT_TRUE (counter.filledBeforeAttached);
    for (int knob = 0; knob < numKnobs; ++knob)
    {
        EXPECT_EQ (overrideChildren (knob), 1) << knob;
        EXPECT_EQ (overrideFlag (knob), (knob + 10) % 2) << knob;
    }
    // Only eight entries are sent, so node 8 never gets a record.
    EXPECT_EQ (overrideChildren (8), 0); // the style parameter's node gets none
}

TEST_F (ReportFixture, AnIdenticalTextIsNotAppliedAgain)
{
    setPluginInit (false);
    const auto text = report ({ entry (0, false), entry (0, false), entry (0, false), entry (50, true) });

    deliver (text);
    EXPECT_FLOAT_EQ (value (3), 50.0f);

    setHostValue (3, 10.0f);
    // Setting a tree property to its current value sends no change, so the host's value of 10
    // survives the repeated text.
    deliver (text);
    EXPECT_FLOAT_EQ (value (3), 10.0f);

    // A different text does change the property, and knob 3 is still flagged, so it moves to 60.
    deliver (report ({ entry (0, false), entry (0, false), entry (0, false), entry (60, true) }));
    EXPECT_FLOAT_EQ (value (3), 60.0f);
}

TEST_F (ReportFixture, RaisingPluginInitTakesTheLastReportWhole)
{
    setPluginInit (false);
    deliver (report ({ entry (1, false), entry (15, false), entry (25, false) }));
    // Knob 0's value of 1 is not applied either, because no entry is flagged.
    EXPECT_FLOAT_EQ (value (1), 0.0f); // not overridden, not initialising: left alone

    // Raising the flag applies the stored text at once: all three knobs take their values and
    // `PLUGIN_INIT` drops again.
    setPluginInit (true);
    EXPECT_FLOAT_EQ (value (0), 1.0f);
    EXPECT_FLOAT_EQ (value (1), 15.0f);
    EXPECT_FLOAT_EQ (value (2), 25.0f);
    EXPECT_FALSE (pluginInit());
}

TEST_F (ReportFixture, TheCompPartIsParsedLikeTheKnobPart)
{
    state.setProperty (UDP_JSON_DATA_COMP, "{\"comp\": 5}", nullptr);
    EXPECT_EQ (static_cast<int> (state.getProperty (COMP)), 5);

    state.setProperty (UDP_JSON_DATA_COMP, "{\"comp\": 2.5}", nullptr);
    // A fractional comp is rejected, so the earlier 5 stays. A comp-only text also leaves
    // `PLUGIN_INIT` untouched.
    EXPECT_EQ (static_cast<int> (state.getProperty (COMP)), 5);
    EXPECT_TRUE (pluginInit());
}

TEST_F (ReportFixture, GarbageNeverBreaksTheProcessor)
{
    std::mt19937 random (1234);
    const juce::String seed = report ({ entry (1, true), entry (2, false), entry (3, true), entry (4, false) }, 8);
    // JSON punctuation, digits, and the letters of the keywords and keys, so edited texts often
    // stay close to parseable and reach deeper branches.
    const char alphabet[] = "{}[],:\"0123456789.-eE truefalsnknobscomp";

    for (int i = 0; i < 2000; ++i)
    {
        auto text = seed;
        // One to six edits, each either replacing one character or inserting one before it. The
        // text therefore never shrinks, and the modulo on its length never divides by zero.
        const int edits = 1 + static_cast<int> (random() % 6);
        for (int e = 0; e < edits; ++e)
        {
            const int at = static_cast<int> (random() % static_cast<unsigned> (text.length()));
            const auto c = juce::String::charToString (static_cast<juce::juce_wchar> (alphabet[random() % (sizeof (alphabet) - 1)]));
            text = (random() % 2 == 0) ? text.replaceSection (at, 1, c) : text.replaceSection (at, 0, c);
        }
        processor.processJson (text, "");
    }

    for (int knob = 0; knob < numKnobs; ++knob)
    {
        // Whatever got through, every knob stays inside 0..255 and has at most one record.
        EXPECT_GE (value (knob), 0.0f);
        EXPECT_LE (value (knob), 255.0f);
        EXPECT_LE (overrideChildren (knob), 1);
    }
}
