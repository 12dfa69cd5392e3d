// A project restored on a host's own thread while the unit reports other values many times a second: the
// restored values stand from the moment the restore returns, and the unit ends with them.
#include "tests/connection/ConnectionFixture.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace sva::test;

namespace
{
    constexpr int reportPort = 5411;
    const juce::String unitAddress = "10.77.1.3";

    /** Records every value a parameter takes that differs from the one it must keep, while armed. */
    class StandingValueWatch : private juce::AudioProcessorParameter::Listener
    {
    public:
        StandingValueWatch (juce::RangedAudioParameter& watched, float mustKeep)
            : parameter (watched), kept (mustKeep)
        {
            parameter.addListener (this);
        }

        ~StandingValueWatch() override { parameter.removeListener (this); }

        void arm (bool on) { armed = on; }

        std::vector<float> departures() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return seen;
        }

    private:
        void parameterValueChanged (int, float normalised) override
        {
            if (! armed)
                return;
            const auto plain = parameter.convertFrom0to1 (normalised);
            if (std::abs (plain - kept) > 0.001f)
            {
                const std::lock_guard<std::mutex> guard (lock);
                seen.push_back (plain);
            }
        }

        void parameterGestureChanged (int, bool) override {}

        juce::RangedAudioParameter& parameter;
        const float kept;
        std::atomic<bool> armed { false };
        mutable std::mutex lock;
        std::vector<float> seen;
    };

    /** Runs the call on a thread of its own, as a host restores on its thread, while the message loop runs. */
    bool onHostThread (const std::function<void()>& call)
    {
        std::atomic<bool> done { false };
        std::thread host ([&] { call(); done = true; });
        const bool inTime = MessageThread::pumpUntil ([&] { return done.load(); }, 30000);
        host.join();
        return inTime;
    }
} // namespace

TEST_F (ConnectionFixture, ARestoreUnderAFloodOfReportsKeepsItsValuesAndTheUnitEndsWithThem)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    // Reports every 10 ms (the unit's fastest): many arrive while a restore is under way and before the unit has its values.
    auto* unit = startUnit (3, "SVRESTORE1", { "--report-port", std::to_string (reportPort), "--report-interval-ms", "10" });
    ASSERT_NE (unit, nullptr);

    MVW::PluginProcessor processor;
    ASSERT_TRUE (waitUntilBoundTo (processor, unitAddress));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return ! static_cast<bool> (processor.apvts.state.getProperty (PLUGIN_INIT)); }, 10000));

    // The project: the state saved while bound, so it names this unit.
    for (const auto& knob : projectValues())
        setPlainValue (processor, knob.id, knob.value);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    std::vector<std::unique_ptr<StandingValueWatch>> watches;
    for (const auto& knob : projectValues())
        watches.push_back (std::make_unique<StandingValueWatch> (
            *dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (knob.id)), knob.value));

    std::mt19937 random (29);
    constexpr int rounds = 25;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        // As a validator does: other values set on the host's thread, which go to the unit and come back in
        // its reports; then, after a moment that varies, the project restored on that thread.
        ASSERT_TRUE (onHostThread ([&] {
            for (const auto& knob : projectValues())
            {
                auto* parameter = processor.apvts.getParameter (knob.id);
                parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
            }
        }));
        MessageThread::pumpFor (std::uniform_int_distribution<int> (0, 60) (random));

        ASSERT_TRUE (onHostThread ([&] {
            processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            for (auto& watch : watches)
                watch->arm (true);
        }));

        for (const auto& knob : projectValues())
            EXPECT_FLOAT_EQ (plainValue (processor, knob.id), knob.value) << knob.id;

        // The unit is told the project's values; its reports meanwhile carry the others.
        const bool unitHasThem = pumpReadingUnit (*unit, [&] {
            const auto received = knobValuesReceived (*unit);
            for (const auto& knob : projectValues())
                if (received.count (knob.id) == 0 || received.at (knob.id) != knob.asSent)
                    return false;
            return true;
        }, 10000);
        EXPECT_TRUE (unitHasThem);

        // A while more of reports, which now show the project's values.
        MessageThread::pumpFor (100);

        for (size_t i = 0; i < watches.size(); ++i)
        {
            watches[i]->arm (false);
            const auto departures = watches[i]->departures();
            EXPECT_TRUE (departures.empty()) << "knob " << projectValues()[i].id << " left its restored value "
                                             << projectValues()[i].value << " for " << departures.front();
        }

        for (const auto& knob : projectValues())
            EXPECT_FLOAT_EQ (plainValue (processor, knob.id), knob.value) << knob.id;

        if (HasFailure())
            break;
    }

    watches.clear();
}
