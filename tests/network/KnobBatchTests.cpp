#include "plugin/network/KnobBatchProcessor.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <map>
#include <thread>
#include <vector>

using sva::test::LoopbackHttpServer;
using sva::test::MessageThread;

namespace
{
    struct Set
    {
        const char* id;
        float value;
    };

    /** The pairs of a query "ID/VALUE/ID/VALUE", as (ID, value text). */
    std::vector<std::pair<std::string, std::string>> pairsOf (const std::string& query)
    {
        const auto parts = juce::StringArray::fromTokens (juce::String (query), "/", "");
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int i = 0; i + 1 < parts.size(); i += 2)
            pairs.emplace_back (parts[i].toStdString(), parts[i + 1].toStdString());
        return pairs;
    }

    struct KnobBatchFixture : ::testing::Test
    {
        void SetUp() override { ASSERT_TRUE (server->listening()); }

        void enqueue (const char* id, float value) { sender->enqueue (id, value, "127.0.0.1", server->port()); }

        /** Waits for the requests that the sender has queued to reach the server. */
        void settle (int quietMs = 60) { MessageThread::pumpFor (quietMs); }

        std::unique_ptr<LoopbackHttpServer> server = std::make_unique<LoopbackHttpServer>();
        std::unique_ptr<KnobBatchProcessor> sender = std::make_unique<KnobBatchProcessor>();
    };
} // namespace

TEST_F (KnobBatchFixture, RequestTextAndPairOrderForPendingSets)
{
    struct Case
    {
        std::vector<Set> sets;
        const char* query;
    };

    const Case cases[] = {
        { { { "1", 127.5f }, { "3", 255.0f } }, "1/127.5/3/255" },
        { { { "6", 1.0f }, { "3", 2.0f }, { "1", 3.0f } }, "1/3/3/2/6/1" },
        { { { "0", 1.0f } }, "0/1" },
        { { { "2", 0.0f } }, "2/0" },
        { { { "7", 42.37f }, { "4", 0.01f } }, "4/0.01/7/42.37" },
        { { { "5", 10.0f }, { "5", 20.0f } }, "5/20" },
        { { { "7", 7.0f }, { "6", 6.0f }, { "5", 5.0f }, { "4", 4.0f }, { "3", 3.0f }, { "2", 2.0f }, { "1", 1.0f }, { "0", 0.0f } },
          "0/0/1/1/2/2/3/3/4/4/5/5/6/6/7/7" },
        { { { "sva_style_green", 1.0f }, { "8", 3.0f }, { "10", 3.0f }, { "", 3.0f }, { "1", 4.0f } }, "1/4" },
        { { { "3", 254.99f }, { "3", 100.25f }, { "2", 12.5f } }, "2/12.5/3/100.25" },
    };

    size_t expectedRequests = 0;
    for (const auto& c : cases)
    {
        // All enqueued between two ticks: the message thread does not run the timer meanwhile.
        for (const auto& set : c.sets)
            enqueue (set.id, set.value);

        ++expectedRequests;
        ASSERT_TRUE (MessageThread::pumpUntil ([&] { return server->requestCount() >= expectedRequests; }, 2000)) << c.query;
        settle (30);

        const auto requests = server->requests();
        ASSERT_EQ (requests.size(), expectedRequests) << c.query;
        EXPECT_EQ (requests.back().requestLine(), std::string ("GET /knob?") + c.query + " HTTP/1.1");
    }

    EXPECT_EQ (KnobBatchProcessor::buildRequest ("192.0.2.7", 80, { 0, 127.5f, 0, 255.0f }, { false, true, false, true }),
               "http://192.0.2.7:80/knob?1/127.5/3/255");
    EXPECT_EQ (KnobBatchProcessor::buildRequest ("", 8080, {}, { true }), "http://:8080/knob?0/0");
}

TEST_F (KnobBatchFixture, NothingPendingSendsNothing)
{
    settle (100);
    EXPECT_EQ (server->connectionCount(), 0);

    // An ignored ID leaves nothing pending either.
    sender->enqueue ("sva_style_green", 1.0f, "127.0.0.1", server->port());
    settle (100);
    EXPECT_EQ (server->connectionCount(), 0);
}

TEST_F (KnobBatchFixture, TheWholeBatchGoesToTheLaterCallsAddressAndPort)
{
    LoopbackHttpServer wrong;
    sender->enqueue ("1", 5.0f, "127.0.0.1", wrong.port());
    sender->enqueue ("2", 6.0f, "127.0.0.1", server->port());

    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return server->requestCount() >= 1; }, 2000));
    settle();
    EXPECT_EQ (server->requests()[0].query(), "1/5/2/6");
    EXPECT_EQ (wrong.connectionCount(), 0);
}

TEST_F (KnobBatchFixture, AValueEnqueuedAfterATickBelongsToTheNextRequest)
{
    enqueue ("1", 1.0f);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return server->requestCount() >= 1; }, 2000));
    enqueue ("2", 2.0f);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return server->requestCount() >= 2; }, 2000));
    settle();

    const auto requests = server->requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].query(), "1/1");
    EXPECT_EQ (requests[1].query(), "2/2");
}

TEST_F (KnobBatchFixture, ABurstFromAnotherThreadIsBatchedAndEndsOnTheLatestValues)
{
    constexpr int rounds = 3000;
    std::atomic<bool> done { false };

    // Like host automation on an audio thread: every knob changes every pass, values rising.
    std::thread automation ([&] {
        for (int round = 1; round <= rounds; ++round)
        {
            for (int knob = 0; knob < KnobBatchProcessor::numKnobs; ++knob)
                enqueue (juce::String (knob).toRawUTF8(), static_cast<float> (round));
            if (round % 10 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        done = true;
    });

    MessageThread::pumpUntil ([&] { return done.load(); }, 20000);
    automation.join();
    ASSERT_TRUE (done.load());
    settle (200);

    const auto requests = server->requests();
    std::map<std::string, int> lastValue;
    int pairsSent = 0;

    for (const auto& request : requests)
    {
        std::set<std::string> idsInRequest;
        for (const auto& [id, valueText] : pairsOf (request.query()))
        {
            EXPECT_TRUE (idsInRequest.insert (id).second) << "knob twice in one request: " << request.query();
            const int value = std::stoi (valueText);
            EXPECT_GT (value, lastValue[id]) << "knob " << id << " went back from " << lastValue[id] << " to " << value;
            lastValue[id] = value;
            ++pairsSent;
        }
    }

    // Each knob ends on its last value, and far fewer requests went out than values came in.
    for (int knob = 0; knob < KnobBatchProcessor::numKnobs; ++knob)
        EXPECT_EQ (lastValue[std::to_string (knob)], rounds) << knob;
    EXPECT_LT (requests.size(), static_cast<size_t> (rounds / 4));
    EXPECT_LT (pairsSent, rounds * KnobBatchProcessor::numKnobs / 4);
    std::printf ("burst: %d x 8 values, %zu requests, %d pairs sent\n", rounds, requests.size(), pairsSent);
}

TEST_F (KnobBatchFixture, ASlowUnitNeverReceivesAnOlderValueAfterANewerOne)
{
    LoopbackHttpServer::Options slow;
    slow.replyDelayMs = 25;
    server = std::make_unique<LoopbackHttpServer> (slow);
    ASSERT_TRUE (server->listening());

    // A knob drag: a new value every 2 ms while each request takes 25 ms to be answered.
    for (int value = 1; value <= 100; ++value)
    {
        enqueue ("3", static_cast<float> (value));
        MessageThread::pumpFor (2);
    }
    MessageThread::pumpUntil ([&] { return sender->getNumRequestsInFlight() == 0; }, 3000);
    settle (100);

    int previous = 0;
    for (const auto& request : server->requests())
    {
        const auto pairs = pairsOf (request.query());
        ASSERT_EQ (pairs.size(), 1u);
        const int value = std::stoi (pairs[0].second);
        EXPECT_GT (value, previous) << request.query();
        previous = value;
    }
    EXPECT_EQ (previous, 100);
}

TEST_F (KnobBatchFixture, AnUnreachableUnitDoesNotPileUpRequests)
{
    LoopbackHttpServer::Options hold;
    hold.behaviour = LoopbackHttpServer::Behaviour::hold;
    server = std::make_unique<LoopbackHttpServer> (hold);
    ASSERT_TRUE (server->listening());

    for (int value = 1; value <= 60; ++value)
    {
        for (int knob = 0; knob < KnobBatchProcessor::numKnobs; ++knob)
            enqueue (juce::String (knob).toRawUTF8(), static_cast<float> (value));
        MessageThread::pumpFor (5);
    }

    // Every knob is on its way in the first request; the later values wait for it instead of queueing.
    EXPECT_LE (sender->getNumRequestsInFlight(), 1);
    EXPECT_EQ (server->connectionCount(), 1);

    // The request still waiting for an answer does not hold up the sender's destruction.
    const auto begin = std::chrono::steady_clock::now();
    sender.reset();
    const double took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - begin).count();
    EXPECT_LT (took, KnobBatchProcessor::replyWaitMs / 2.0);
}

TEST_F (KnobBatchFixture, TheRequestBytesAreExactlyTheBuiltText)
{
    enqueue ("2", 127.5f);
    enqueue ("0", 1.0f);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return server->requestCount() >= 1; }, 2000));

    EXPECT_EQ (server->requests()[0].bytes, "GET /knob?0/1/2/127.5 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (server->port())
                                                + "\r\nConnection: close\r\n\r\n");

    const auto request = KnobBatchProcessor::makeRequest ("192.0.2.7", 80, { 1.0f }, { true });
    EXPECT_EQ (request.url(), "http://192.0.2.7:80/knob?0/1");
    EXPECT_EQ (request.httpHead(), "GET /knob?0/1 HTTP/1.1\r\nHost: 192.0.2.7\r\nConnection: close\r\n\r\n");
}

TEST_F (KnobBatchFixture, DestroyingTheSenderDropsPendingValues)
{
    enqueue ("1", 1.0f);
    sender.reset();
    settle (100);
    EXPECT_EQ (server->connectionCount(), 0);
}

TEST (KnobBatchProcessor, KnobIndexOfParameterIds)
{
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (KnobBatchProcessor::knobIndex (juce::String (i)), i);

    for (const char* other : { "", "8", "9", "10", "01", "sva_style_green", "-1", " 1" })
        EXPECT_EQ (KnobBatchProcessor::knobIndex (other), -1) << other;
}
