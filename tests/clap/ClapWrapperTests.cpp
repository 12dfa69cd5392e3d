// The wrapper in process, so that a test can act as the editor or the unit's reports do: change the
// processor's parameters on the message thread and watch the changes reach the host as events.
#include "formats/clap/ClapPlugin.h"
#include "tests/clap/ClapTestHost.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <ostream>
#include <thread>

// The plug-in's entry point is linked into this test binary, so its factory is used without
// loading a library, and the processor can be reached directly.
extern "C" const clap_plugin_entry_t clap_entry;

namespace sva::test::clap
{
namespace
{

// Events are matched by type and parameter id only.
bool isEvent (const CapturedEvent& e, std::uint16_t type, clap_id id) { return e.type == type && e.paramId == id; }

class InProcessPlugin : public ::testing::Test
{
protected:
    void SetUp() override { start ({}); }

    // The host is reset first, so any previous plug-in is destroyed before the new host is built.
    void start (HostFeatures features)
    {
        host.reset();
        const auto* factory = static_cast<const clap_plugin_factory_t*> (clap_entry.get_factory (SVA_CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE (factory, nullptr);
        host = std::make_unique<ClapTestHost> (*factory, features);
        ASSERT_TRUE (host->createPlugin ("com.morvane.sva2"));
        // Reaching through the CLAP handle to the wrapped processor lets the test work its
        // parameters as the editor would.
        processor = sva::clap::ClapPlugin::from (host->plugin)->getProcessor();
        ASSERT_NE (processor, nullptr);
    }

    void TearDown() override
    {
        if (host != nullptr)
        {
            host->destroyPlugin();
            // Checked after destroy, so every host callback over the whole test must have come
            // from its proper thread.
            EXPECT_EQ (host->wrongThreadCalls.load(), 0);
        }
        host.reset();
    }

    // index is the processor's parameter index, which differs from the CLAP id: in these tests
    // index 0 is id 2, 7 is id 0, and 8 is id 100.
    juce::AudioProcessorParameter& parameter (int index) { return *processor->getParameters()[index]; }

    // What the editor's attachments do when the user drags a knob.
    void dragKnob (int index, std::initializer_list<float> normalisedValues)
    {
        auto& p = parameter (index);
        // Begin and end bracket all the values, so the host sees one gesture around them.
        p.beginChangeGesture();
        for (auto v : normalisedValues)
            p.setValueNotifyingHost (v);
        p.endChangeGesture();
    }

    std::unique_ptr<ClapTestHost> host;
    juce::AudioProcessor* processor = nullptr;
};

TEST_F (InProcessPlugin, AKnobDraggedWhileDeactivatedReachesTheHostThroughFlush)
{
    dragKnob (0, { 0.25f, 0.5f }); // "Pre-Delay", CLAP id 2
    // The gesture edges and two value changes all ride on one flush request.
    EXPECT_EQ (host->flushRequests.load(), 1) << "one request covers everything queued until the flush";

    ASSERT_TRUE (host->pumpUntil ([&] { return host->flushedEvents.size() >= 4; }, 3000));
    const auto& e = host->flushedEvents;
    ASSERT_EQ (e.size(), 4u);
    EXPECT_TRUE (isEvent (e[0], CLAP_EVENT_PARAM_GESTURE_BEGIN, 2));
    EXPECT_TRUE (isEvent (e[1], CLAP_EVENT_PARAM_VALUE, 2));
    // Host values are the normalised value times 255, so 0.25 gives 63.75 and 0.5 gives 127.5.
    EXPECT_NEAR (e[1].value, 63.75, 1e-4);
    EXPECT_TRUE (isEvent (e[2], CLAP_EVENT_PARAM_VALUE, 2));
    EXPECT_NEAR (e[2].value, 127.5, 1e-4);
    EXPECT_TRUE (isEvent (e[3], CLAP_EVENT_PARAM_GESTURE_END, 2));
    EXPECT_NE (e[1].cookie, nullptr);

    // The style switch (CLAP id 100) and Bypass (CLAP id 0) report plain 0/1 values.
    dragKnob (8, { 0.0f });
    // Each drag yields begin, value and end, so events 4 to 6 belong to id 100 and 7 to 9 to id 0.
    // e is a reference to the vector, so it sees the new events.
    dragKnob (7, { 1.0f });
    ASSERT_TRUE (host->pumpUntil ([&] { return host->flushedEvents.size() >= 10; }, 3000));
    EXPECT_TRUE (isEvent (e[5], CLAP_EVENT_PARAM_VALUE, 100));
    EXPECT_EQ (e[5].value, 0.0);
    EXPECT_TRUE (isEvent (e[8], CLAP_EVENT_PARAM_VALUE, 0));
    EXPECT_EQ (e[8].value, 1.0);
}

TEST_F (InProcessPlugin, WhileProcessingTheChangesLeaveThroughProcess)
{
    // While active, runMainLoopOnce skips flushing, so the queued changes wait for process.
    ASSERT_TRUE (host->activate (48000.0, 64));
    dragKnob (3, { 1.0f }); // "Input", CLAP id 1
    host->pump (20);        // an active plug-in is flushed by process, not by the main loop
    EXPECT_TRUE (host->flushedEvents.empty());

    std::vector<float> left (64), right (64);
    float* channels[2] = { left.data(), right.data() };
    InputEvents none;
    OutputEvents out;
    // Zeroed buffers are processed in place; the events queued by the drag come out in out.
    ASSERT_EQ (host->process (channels, channels, 64, none, out), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ (out.captured.size(), 3u);
    EXPECT_TRUE (isEvent (out.captured[0], CLAP_EVENT_PARAM_GESTURE_BEGIN, 1));
    EXPECT_TRUE (isEvent (out.captured[1], CLAP_EVENT_PARAM_VALUE, 1));
    // A normalised value of 1.0 gives 255.
    EXPECT_EQ (out.captured[1].value, 255.0);
    EXPECT_TRUE (isEvent (out.captured[2], CLAP_EVENT_PARAM_GESTURE_END, 1));

    OutputEvents again;
    ASSERT_EQ (host->process (channels, channels, 64, none, again), CLAP_PROCESS_CONTINUE);
    // Events leave once only: a second process has nothing left to send.
    EXPECT_TRUE (again.captured.empty());

    // A host whose event list is full gets the rest next time, in order.
    dragKnob (4, { 0.5f });
    // tight takes one event and rest has no limit. The index-4 drag (id 3) gives begin in the
    // first call, then value and end in the next.
    OutputEvents tight (1), rest;
    host->process (channels, channels, 64, none, tight);
    host->process (channels, channels, 64, none, rest);
    ASSERT_EQ (tight.captured.size(), 1u);
    ASSERT_EQ (rest.captured.size(), 2u);
    EXPECT_TRUE (isEvent (tight.captured[0], CLAP_EVENT_PARAM_GESTURE_BEGIN, 3));
    EXPECT_TRUE (isEvent (rest.captured[1], CLAP_EVENT_PARAM_GESTURE_END, 3));
}

TEST_F (InProcessPlugin, ChangesFromAnotherThreadAskForAFlushFromThatThread)
{
    // request_flush counts as a wrong-thread call only during process, so a worker thread may ask
    // for a flush.
    std::thread worker ([this] { parameter (5).setValueNotifyingHost (0.2f); }); // "Decay", CLAP id 5
    worker.join();
    EXPECT_EQ (host->flushRequests.load(), 1);

    ASSERT_TRUE (host->pumpUntil ([&] { return ! host->flushedEvents.empty(); }, 3000));
    EXPECT_TRUE (isEvent (host->flushedEvents[0], CLAP_EVENT_PARAM_VALUE, 5));
    // 0.2 × 255 = 51.
    EXPECT_NEAR (host->flushedEvents[0].value, 51.0, 1e-4);
}

TEST_F (InProcessPlugin, AHostThatNeverFlushesStillLearnsTheLatestValues)
{
    // The main loop leaves flush requests unanswered, so the changes pile up inside the plug-in.
    host->answerFlushRequests = false;
    // There are 3001 changes cycling through 0 to 255, followed by a final 1.0.
    for (int i = 0; i <= 3000; ++i)
        parameter (6).setValueNotifyingHost ((float) (i % 256) / 255.0f); // "Brightness", CLAP id 7
    parameter (6).setValueNotifyingHost (1.0f);

    InputEvents none;
    OutputEvents out;
    host->extension<clap_plugin_params_t> (SVA_CLAP_EXT_PARAMS)->flush (host->plugin, none.list(), out.list());
    ASSERT_FALSE (out.captured.empty());
    // The flushed backlog is bounded, yet the last event must still carry the final value, 255,
    // for id 7.
    EXPECT_LE (out.captured.size(), 1024u + 9u);
    EXPECT_TRUE (isEvent (out.captured.back(), CLAP_EVENT_PARAM_VALUE, 7));
    EXPECT_EQ (out.captured.back().value, 255.0);
}

TEST_F (InProcessPlugin, TheHostsOwnChangesAreNotSentBack)
{
    InputEvents in;
    in.addParamValue (2, 10.0);
    in.addParamValue (100, 0.0);
    OutputEvents out;
    // Host-sent changes go in through flush's input list.
    host->extension<clap_plugin_params_t> (SVA_CLAP_EXT_PARAMS)->flush (host->plugin, in.list(), out.list());

    // Index 0 is id 2, so 10 in host units is 10/255 normalised.
    EXPECT_NEAR (parameter (0).getValue(), 10.0f / 255.0f, 1e-5);
    EXPECT_TRUE (out.captured.empty());
    // Nothing is echoed back, and no flush is requested.
    EXPECT_EQ (host->flushRequests.load(), 0);
}

// One host configuration: whether fd support and timer support are offered.
struct LoopCase
{
    const char* name;
    bool fds, timers;
};

// gtest prints a case by its name.
void PrintTo (const LoopCase& c, std::ostream* os) { *os << c.name; }

class PostedCalls : public InProcessPlugin, public ::testing::WithParamInterface<LoopCase>
{
protected:
    // This replaces the base SetUp, so the plug-in is created under this case's features.
    void SetUp() override
    {
        HostFeatures features;
        features.posixFdSupport = GetParam().fds;
        features.timerSupport = GetParam().timers;
        start (features);
    }
};

// What the unit's reports do: a call posted to the message thread sets a knob inside a gesture. It runs
// only because the host's loop services the plug-in, and its change reaches the host as events.
TEST_P (PostedCalls, RunInsideTheHostsLoopAndReachTheHost)
{
    auto* knob = &parameter (1); // "Density", CLAP id 4
    // callAsync queues the lambda for the message thread; nothing runs it until the host's loop
    // services the plug-in.
    juce::MessageManager::callAsync ([knob]
    {
        knob->beginChangeGesture();
        knob->setValueNotifyingHost (0.6f);
        knob->endChangeGesture();
    });

    // Three flushed events show both that the call ran and that its flush was answered.
    ASSERT_TRUE (host->pumpUntil ([&] { return host->flushedEvents.size() >= 3; }, 3000))
        << "the posted call never ran";
    EXPECT_TRUE (isEvent (host->flushedEvents[0], CLAP_EVENT_PARAM_GESTURE_BEGIN, 4));
    EXPECT_TRUE (isEvent (host->flushedEvents[1], CLAP_EVENT_PARAM_VALUE, 4));
    // 0.6 × 255 = 153.
    EXPECT_NEAR (host->flushedEvents[1].value, 153.0, 1e-4);
    EXPECT_TRUE (isEvent (host->flushedEvents[2], CLAP_EVENT_PARAM_GESTURE_END, 4));
}

// The four cases cover every combination of fd and timer support, and the name generator labels
// each instance with its case name.
INSTANTIATE_TEST_SUITE_P (Hosts, PostedCalls,
                          ::testing::Values (LoopCase { "FdsAndTimers", true, true }, LoopCase { "FdsOnly", true, false },
                                             LoopCase { "TimersOnly", false, true }, LoopCase { "Neither", false, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace sva::test::clap
