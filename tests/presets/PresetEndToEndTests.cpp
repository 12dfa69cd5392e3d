// A preset load against the simulated unit over loopback: the loaded values travel the normal parameter
// path to the unit, and changes made after the load still do.
#include "tests/presets/PresetTestSupport.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"

#include "SvaUnitProcess.h"

#include <map>
#include <string>

using sva::test::JsonValue;
using sva::test::MessageThread;
using sva::test::SvaUnitProcess;

namespace
{
    class PresetToUnitFixture : public sva::test::PresetFixture
    {
    protected:
        void SetUp() override
        {
            PresetFixture::SetUp();
            unit = std::make_unique<SvaUnitProcess> (std::vector<std::string> {
                "--bind", "127.0.0.1", "--http-port", "0", "--report-port", "47011", "--report-interval-ms", "1000" });
            ASSERT_TRUE (unit->started());
            ASSERT_TRUE (unit->waitReady()) << unit->stderrText();

            state().setProperty (HTTP_PORT, static_cast<int> (unit->httpPort()), nullptr);
            state().setProperty (DEVICE_IP, "127.0.0.1", nullptr);
            processor->pluginInitValue = false;
        }

        void TearDown() override
        {
            unit.reset();
            PresetFixture::TearDown();
        }

        /** Runs the message loop and gathers the unit's knob requests until every expected pair has arrived
            (a later value for a knob replaces an earlier one). */
        bool unitReceives (const std::map<std::string, std::string>& expected, int timeoutMs = 5000)
        {
            return MessageThread::pumpUntil ([&]
            {
                JsonValue event;
                while (unit->waitEvent ([] (const JsonValue& e) { return e.str ("event") == "knob"; }, event, 2))
                {
                    const auto parts = juce::StringArray::fromTokens (juce::String (event.str ("query")), "/", {});
                    for (int i = 0; i + 1 < parts.size(); i += 2)
                        received[parts[i].toStdString()] = parts[i + 1].toStdString();
                }

                for (const auto& [id, value] : expected)
                    if (received.count (id) == 0 || received[id] != value)
                        return false;
                return true;
            }, timeoutMs);
        }

        std::unique_ptr<SvaUnitProcess> unit;
        std::map<std::string, std::string> received;
    };
} // namespace

TEST_F (PresetToUnitFixture, ALoadedPresetReachesTheUnit)
{
    setParameter ("3", 40.0f);
    setParameter ("5", 200.5f);
    ASSERT_TRUE (unitReceives ({ { "3", "40" }, { "5", "200.5" } })) << unit->transcript();
    manager().savePreset ("Live/Unit");

    setParameter ("3", 1.0f);
    setParameter ("5", 2.0f);
    ASSERT_TRUE (unitReceives ({ { "3", "1" }, { "5", "2" } })) << unit->transcript();

    manager().loadPreset ("Live/Unit");

    EXPECT_TRUE (unitReceives ({ { "3", "40" }, { "5", "200.5" } })) << unit->transcript();
    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "127.0.0.1");

    // The processor follows the new tree: a change after the load goes out as before.
    setParameter ("6", 12.0f);
    EXPECT_TRUE (unitReceives ({ { "6", "12" } })) << unit->transcript();
}
