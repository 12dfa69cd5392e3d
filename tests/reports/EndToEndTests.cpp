// The processor against the simulated unit over loopback: a host's change reaches the unit, and the unit's
// reports move the parameters and mark the knob its front panel holds.
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"

#include "SvaUnitProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using sva::test::JsonValue;
using sva::test::MessageThread;
using sva::test::SvaUnitProcess;

namespace
{
    constexpr int reportPort = 47005;

    bool carriesKnob (const JsonValue& knobEvent, const std::string& id)
    {
        if (const auto* pairs = knobEvent.find ("pairs"))
            for (const auto& pair : pairs->items)
                if (! pair.items.empty() && pair.items[0].text == id)
                    return true;
        return false;
    }

    struct EndToEndFixture : ::testing::Test
    {
        /** Starts the unit before the processor exists, so that the processor takes the unit's HTTP port
            from the environment at construction, as every part of it reads the port then. */
        static std::unique_ptr<SvaUnitProcess> startUnit()
        {
            auto process = std::make_unique<SvaUnitProcess> (std::vector<std::string> {
                "--bind", "127.0.0.1", "--http-port", "0", "--report-port", std::to_string (reportPort), "--report-interval-ms", "50" });
            if (process->started() && process->waitReady())
                setenv ("MVW_DEVICE_HTTP_PORT", std::to_string (process->httpPort()).c_str(), 1);
            return process;
        }

        void SetUp() override
        {
            unsetenv ("MVW_DEVICE_HTTP_PORT");
            ASSERT_TRUE (unit->started());
            ASSERT_EQ (static_cast<int> (state.getProperty (HTTP_PORT)), static_cast<int> (unit->httpPort())) << unit->stderrText();
            state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
        }

        /** Runs the message loop until the unit prints a matching event (the unit's pipe is read in between). */
        bool waitForUnitEvent (const std::function<bool (const JsonValue&)>& predicate, JsonValue& event, int timeoutMs)
        {
            return MessageThread::pumpUntil ([&] { return unit->waitEvent (predicate, event, 2); }, timeoutMs);
        }

        void setValue (const char* id, float plainValue)
        {
            auto* parameter = processor.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }

        float value (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

        std::unique_ptr<SvaUnitProcess> unit = startUnit();
        MVW::PluginProcessor processor;
        juce::ValueTree& state = processor.apvts.state;
    };
} // namespace

TEST_F (EndToEndFixture, AHostChangeIsSeenByTheUnit)
{
    processor.pluginInitValue = false;
    setValue ("3", 77.25f);
    setValue ("0", 1.0f);

    // The first change of a quiet period goes at once, so the second one either joins it (when the sender had
    // not taken it yet) or follows in the next request; either way in the order they were made.
    const auto isKnob = [] (const JsonValue& e) { return e.str ("event") == "knob"; };
    JsonValue event;
    ASSERT_TRUE (waitForUnitEvent (isKnob, event, 5000)) << unit->transcript();
    EXPECT_EQ (event.num ("status"), 200.0);
    if (event.str ("query") == "3/77.25")
    {
        ASSERT_TRUE (waitForUnitEvent (isKnob, event, 5000)) << unit->transcript();
        EXPECT_EQ (event.str ("query"), "0/1");
        EXPECT_EQ (event.num ("status"), 200.0);
    }
    else
    {
        EXPECT_EQ (event.str ("query"), "0/1/3/77.25");
    }
}

TEST_F (EndToEndFixture, TheUnitsReportsMoveTheParametersAndMarkTheHeldKnob)
{
    // The unit reports to hosts that have talked to it; one knob request makes this process such a host.
    processor.pluginInitValue = false;
    setValue ("1", 5.0f);
    JsonValue event;
    ASSERT_TRUE (waitForUnitEvent ([] (const JsonValue& e) { return e.str ("event") == "knob"; }, event, 5000)) << unit->transcript();

    // The report receiver listens once the unit's report port is known.
    state.setProperty (DEVICE_PORT, reportPort, nullptr);

    ASSERT_EQ (unit->command ("turn 2 100").str ("event"), "control");
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return value ("2") == 100.0f; }, 5000)) << unit->transcript();

    const auto record = state.getChildWithProperty ("id", "2").getChildWithName (MANUAL_OVERRIDE);
    ASSERT_TRUE (record.isValid());
    EXPECT_TRUE (static_cast<bool> (record.getProperty (MANUAL_OVERRIDE)));

    // A knob the unit itself moved is not sent back to it.
    EXPECT_FALSE (waitForUnitEvent ([] (const JsonValue& e) { return e.str ("event") == "knob" && carriesKnob (e, "2"); }, event, 300))
        << unit->transcript();

    ASSERT_EQ (unit->command ("release 2").str ("event"), "control");
    EXPECT_TRUE (MessageThread::pumpUntil ([&] {
        const auto r = state.getChildWithProperty ("id", "2").getChildWithName (MANUAL_OVERRIDE);
        return r.isValid() && ! static_cast<bool> (r.getProperty (MANUAL_OVERRIDE));
    }, 5000));
    EXPECT_FLOAT_EQ (value ("2"), 100.0f);
}
