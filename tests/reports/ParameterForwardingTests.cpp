/*
 * Checks that host parameter changes on a PluginProcessor reach the unit as GET /knob requests,
 * captured by a LoopbackHttpServer on loopback. Each test sets parameters through
 * setValueNotifyingHost and pumps the message thread until the server has logged enough knob
 * requests. A query lists id/value pairs, and changes sent together share one request, as in
 * 3/123/5/45. SetUp points HTTP_PORT and DEVICE_IP at the server and clears pluginInitValue.
 */
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using sva::test::LoopbackHttpServer;
using sva::test::MessageThread;

namespace
{
    /** A processor bound (as far as the knob path goes) to a capturing server on loopback. */
    struct ForwardingFixture : ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_TRUE (server.listening());
            state.setProperty (HTTP_PORT, server.port(), nullptr);
            state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
            // Changes are sent only while pluginInitValue is false, as
            // TheStyleAndChangesWhileInitialisingAreNotSent shows.
            processor.pluginInitValue = false;
        }

        // Converts a plain value to the parameter's normalised 0 to 1 range, which is the form
        // setValueNotifyingHost takes.
        void setValue (const char* id, float plainValue)
        {
            auto* parameter = processor.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }

        /** The queries of the knob requests a server received. The processor also looks for its unit at
            DEVICE_IP (probe, "/dinfo"), so a server there sees more than knob requests. */
        static std::vector<std::string> knobQueries (const LoopbackHttpServer& target)
        {
            std::vector<std::string> queries;
            // rfind with a start of 0 is a starts-with test, so only request lines beginning with
            // GET /knob? count.
            for (const auto& request : target.requests())
                if (request.requestLine().rfind ("GET /knob?", 0) == 0)
                    queries.push_back (request.query());
            return queries;
        }

        bool waitForRequests (LoopbackHttpServer& target, size_t count)
        {
            // Polls for at least count knob requests, for up to 3 s.
            return MessageThread::pumpUntil ([&] { return knobQueries (target).size() >= count; }, 3000);
        }

        LoopbackHttpServer server;
        MVW::PluginProcessor processor;
        juce::ValueTree& state = processor.apvts.state;
    };
} // namespace

TEST_F (ForwardingFixture, EachKnobChangeReachesTheUnitWithItsIdAndValue)
{
    struct Case { const char* id; float value; const char* query; };
    // Values go out with trailing zeros dropped: 255.0 is sent as 4/255 and 1.0 as 3/1, while 0.01
    // and 99.99 keep their digits.
    const Case cases[] = {
        { "2", 127.5f, "2/127.5" }, { "4", 255.0f, "4/255" }, { "6", 0.01f, "6/0.01" }, { "1", 42.37f, "1/42.37" },
        { "3", 1.0f, "3/1" },       { "5", 200.0f, "5/200" }, { "7", 99.99f, "7/99.99" }, { "0", 1.0f, "0/1" },
    };

    size_t expected = 0;
    for (const auto& c : cases)
    {
        setValue (c.id, c.value);
        // The expected count grows with each case, so each step waits for its own request and then
        // checks the newest query.
        ASSERT_TRUE (waitForRequests (server, ++expected)) << c.id;
        EXPECT_EQ (knobQueries (server).back(), c.query);
    }
}

TEST_F (ForwardingFixture, TheStyleAndChangesWhileInitialisingAreNotSent)
{
    // The style parameter is never forwarded, and knob 2 is held back while pluginInitValue is
    // true.
    setValue ("sva_style_green", 0.0f);
    processor.pluginInitValue = true;
    setValue ("2", 10.0f);
    MessageThread::pumpFor (100);
    EXPECT_TRUE (knobQueries (server).empty());

    processor.pluginInitValue = false;
    setValue ("2", 20.0f);
    ASSERT_TRUE (waitForRequests (server, 1));
    EXPECT_EQ (knobQueries (server)[0], "2/20");
}

TEST_F (ForwardingFixture, WithoutHttpPortTheDefaultPortIsUsed)
{
    LoopbackHttpServer onDefaultPort (LoopbackHttpServer::Options(), "127.0.0.1", 80);
    ASSERT_TRUE (onDefaultPort.listening());

    // With HTTP_PORT removed, the request goes to port 80 on DEVICE_IP.
    state.removeProperty (HTTP_PORT, nullptr);
    setValue ("4", 4.0f);
    ASSERT_TRUE (waitForRequests (onDefaultPort, 1));
    EXPECT_EQ (knobQueries (onDefaultPort)[0], "4/4");
    EXPECT_TRUE (knobQueries (server).empty());
}

TEST_F (ForwardingFixture, RequestsFollowTheCurrentAddressAndAReplacedTree)
{
    LoopbackHttpServer second (LoopbackHttpServer::Options(), "127.0.0.2", server.port());
    ASSERT_TRUE (second.listening());

    state.setProperty (DEVICE_IP, "127.0.0.2", nullptr);
    setValue ("1", 1.0f);
    ASSERT_TRUE (waitForRequests (second, 1));

    // A preset load replaces the tree; the copies follow the new tree's properties.
    LoopbackHttpServer third;
    auto replacement = state.createCopy();
    replacement.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
    replacement.setProperty (HTTP_PORT, third.port(), nullptr);
    replacement.setProperty (PLUGIN_INIT, false, nullptr);
    // After replaceState, requests use the replacement's address and port, so the third server
    // gets them and the original one gets none.
    processor.apvts.replaceState (replacement);

    // The copy may still hold the value before the last change (the framework writes it into the tree a
    // little later), and the replacement sends that at once; the host's newest value comes last.
    setValue ("1", 2.0f);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] {
        const auto queries = knobQueries (third);
        return ! queries.empty() && queries.back() == "1/2";
    }, 5000));
    EXPECT_TRUE (knobQueries (server).empty());
}

TEST_F (ForwardingFixture, ChangesFromAnotherThreadAreBatchedAndTheLastOneArrives)
{
    std::atomic<bool> done { false };
    std::thread automation ([&] {
        for (int i = 1; i <= 2000; ++i)
        {
            // The loop makes 4000 changes, pausing 1 ms after every 20 rounds. At i = 2000 both
            // knobs end at 0, so the final 123 and 45 differ from the loop's last values.
            setValue ("3", static_cast<float> (i % 250));
            setValue ("5", static_cast<float> (i % 200));
            if (i % 20 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        setValue ("3", 123.0f);
        setValue ("5", 45.0f);
        done = true;
    });

    MessageThread::pumpUntil ([&] { return done.load(); }, 20000);
    automation.join();
    MessageThread::pumpUntil ([&] {
        const auto queries = knobQueries (server);
        // Both final changes travel in one request, with knob 3 before knob 5.
        return ! queries.empty() && queries.back() == "3/123/5/45";
    }, 3000);

    const auto queries = knobQueries (server);
    ASSERT_FALSE (queries.empty());
    EXPECT_EQ (queries.back(), "3/123/5/45");
    // Fewer than 1000 requests for 4002 changes shows that changes are batched.
    EXPECT_LT (queries.size(), 1000u);
}

TEST_F (ForwardingFixture, AValueTheUnitReportedIsNotSentBackToIt)
{
    // The report's entry at index 2 starts with 100, and parameter 2 reads 100 right after the
    // call without any pump.
    processor.processJson ("{\"knobs\": [[0,0,1,0,0], [0,0,255,0,0], [100,0,255,0,1]], \"comp\": 0}", "127.0.0.1");
    ASSERT_FLOAT_EQ (processor.apvts.getRawParameterValue ("2")->load(), 100.0f);
    MessageThread::pumpFor (100);
    // The reported value must not be sent back, even after 100 ms.
    EXPECT_TRUE (knobQueries (server).empty());

    // The host's own change of the same knob goes out.
    setValue ("2", 90.0f);
    ASSERT_TRUE (waitForRequests (server, 1));
    EXPECT_EQ (knobQueries (server)[0], "2/90");
}
