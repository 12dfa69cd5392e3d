#include "plugin/network/KnobBatchProcessor.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MessageThread.h"
#include "tests/support/SequentialHttpServer.h"

#include <gtest/gtest.h>

#if defined (__linux__)
 #include <arpa/inet.h>
 #include <netinet/in.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <thread>
#include <vector>

using sva::test::LoopbackHttpServer;
using sva::test::MessageThread;
using sva::test::SequentialHttpServer;
using sva::test::SequentialHttpServer;

namespace
{
    using Clock = std::chrono::steady_clock;

    // Generous for a loaded 2-core machine: a request normally arrives within a few milliseconds.
    constexpr int arrivalTimeoutMs = 5000;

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

    /** Runs the enqueues and tells whether they all fell within one window of 5 ms, that is whether this
        thread was not held up for a whole window somewhere in between (a test repeats its step when it was). */
    template <typename Enqueues>
    bool withinOneWindow (Enqueues&& enqueues)
    {
        const auto start = Clock::now();
        enqueues();
        return Clock::now() - start < std::chrono::milliseconds (KnobBatchProcessor::windowMs);
    }

    constexpr int attemptsAtOneWindow = 10;

    bool sameActivity (const KnobBatchProcessor::Activity& a, const KnobBatchProcessor::Activity& b)
    {
        return a.wakeUps == b.wakeUps && a.requests == b.requests && a.requestsSent == b.requestsSent;
    }

#if defined (__linux__)
    /** A loopback port whose connections never complete: its listener's queue is full (one connection that
        is never accepted) and the kernel drops every further handshake, so a sender's connect waits out its
        whole time-out (100 ms) there. */
    struct PortThatNeverAccepts
    {
        PortThatNeverAccepts()
        {
            listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            socklen_t length = sizeof (address);
            if (listener < 0 || bind (listener, reinterpret_cast<sockaddr*> (&address), length) != 0 || listen (listener, 0) != 0
                || getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
                return;

            filler = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (filler >= 0 && connect (filler, reinterpret_cast<sockaddr*> (&address), length) == 0)
                port = ntohs (address.sin_port);
        }

        ~PortThatNeverAccepts()
        {
            for (const int fd : { filler, listener })
                if (fd >= 0)
                    close (fd);
        }

        int listener = -1, filler = -1, port = 0;
    };
#endif

    struct KnobBatchFixture : ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_TRUE (server->listening() && opener->listening());
           #if defined (__linux__)
            ASSERT_GT (blackHole.port, 0);
           #endif
        }

        void enqueue (const char* id, float value) { sender->enqueue (id, value, "127.0.0.1", server->port()); }

        /** The first value of a quiet period goes at once: one value sent elsewhere first keeps the sender
            busy while the enqueues that follow become pending, and they then go together as the next request.
            Returns that request, the only one the enqueues made at `server`.

            On Linux the first value goes to a port where its connect hangs for the whole time-out (100 ms),
            so a loaded machine has that long for the enqueues; elsewhere to a server that answers, which
            leaves the rest of the 5 ms that must pass between two requests. */
        template <typename Enqueues>
        LoopbackHttpServer::Request gathered (Enqueues&& enqueues)
        {
           #if defined (__linux__)
            const int busyPort = blackHole.port;
            const auto busyFor = std::chrono::milliseconds (KnobBatchProcessor::connectionTimeoutMs);
           #else
            const int busyPort = opener->port();
            const auto busyFor = std::chrono::milliseconds (KnobBatchProcessor::windowMs);
           #endif

            for (int attempt = 0; attempt < attemptsAtOneWindow; ++attempt)
            {
                const auto before = server->requestCount();
                const auto begun = sender->getActivity().requests;
                const auto start = Clock::now();

                // The first value has been taken, alone, once its request has begun.
                sender->enqueue ("0", 99.0f, "127.0.0.1", busyPort);
                while (sender->getActivity().requests == begun && Clock::now() - start < busyFor)
                    std::this_thread::yield();
                enqueues();
                const bool inTime = Clock::now() - start < busyFor;

                EXPECT_TRUE (server->waitForRequests (before + 1, arrivalTimeoutMs));
                std::this_thread::sleep_for (std::chrono::milliseconds (4 * KnobBatchProcessor::windowMs));

                if (inTime)
                {
                    const auto requests = server->requests();
                    EXPECT_EQ (requests.size(), before + 1) << "values pending together made more than one request";
                    return requests.empty() ? LoopbackHttpServer::Request {} : requests.back();
                }

                std::this_thread::sleep_for (busyFor); // held up: let the sender finish before the next attempt
            }

            ADD_FAILURE() << "this thread never got through a few enqueues while the sender was busy";
            return {};
        }

        LoopbackHttpServer::Request sendGathered (const std::vector<Set>& sets)
        {
            return gathered ([&] {
                for (const auto& set : sets)
                    enqueue (set.id, set.value);
            });
        }

       #if defined (__linux__)
        PortThatNeverAccepts blackHole;
       #endif
        std::unique_ptr<LoopbackHttpServer> opener = std::make_unique<LoopbackHttpServer>();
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

    for (const auto& c : cases)
        EXPECT_EQ (sendGathered (c.sets).requestLine(), std::string ("GET /knob?") + c.query + " HTTP/1.1");

    EXPECT_EQ (KnobBatchProcessor::buildRequest ("192.0.2.7", 80, { 0, 127.5f, 0, 255.0f }, { false, true, false, true }),
               "http://192.0.2.7:80/knob?1/127.5/3/255");
    EXPECT_EQ (KnobBatchProcessor::buildRequest ("", 8080, {}, { true }), "http://:8080/knob?0/0");
}

TEST_F (KnobBatchFixture, AnIdleSenderMakesNoRequestAndNeverWakesUp)
{
    const KnobBatchProcessor::Activity none;

    // From construction on: a second with nothing pending, the message loop running meanwhile.
    MessageThread::pumpFor (1000);
    EXPECT_TRUE (sameActivity (sender->getActivity(), none));
    EXPECT_EQ (server->connectionCount(), 0);

    // Values that are ignored leave nothing pending, so they wake nothing either.
    sender->enqueue ("sva_style_green", 1.0f, "127.0.0.1", server->port());
    sender->enqueue ("8", 1.0f, "127.0.0.1", server->port());
    sender->enqueue ("1", 1.0f, juce::String::repeatedString ("1", KnobBatchProcessor::maxAddressBytes + 1), server->port());
    MessageThread::pumpFor (100);
    EXPECT_TRUE (sameActivity (sender->getActivity(), none));

    // After a batch has gone: one wake-up, one request, then quiet again for a second.
    for (int knob = 0; knob < KnobBatchProcessor::numKnobs; ++knob)
        enqueue (juce::String (knob).toRawUTF8(), 1.0f);
    ASSERT_TRUE (server->waitForRequests (1, arrivalTimeoutMs));
    MessageThread::pumpFor (50);

    const auto afterBurst = sender->getActivity();
    EXPECT_GE (afterBurst.wakeUps, 1);
    EXPECT_EQ (afterBurst.requests, afterBurst.wakeUps);
    EXPECT_EQ (afterBurst.requestsSent, afterBurst.requests);

    MessageThread::pumpFor (1000);
    EXPECT_TRUE (sameActivity (sender->getActivity(), afterBurst));
    EXPECT_EQ (server->connectionCount(), afterBurst.requests);
}

TEST_F (KnobBatchFixture, TheFirstValueOfAQuietPeriodGoesAloneAndWhatFollowsWithin5msGoesTogetherAfterThem)
{
    for (int attempt = 0; attempt < attemptsAtOneWindow; ++attempt)
    {
        const auto before = server->requestCount();
        const auto begun = sender->getActivity().requests;
        const auto start = Clock::now();

        // The first value is taken at once, alone: its request begins without waiting for company.
        enqueue ("4", 4.0f);
        while (sender->getActivity().requests == begun && Clock::now() - start < std::chrono::milliseconds (arrivalTimeoutMs))
            std::this_thread::yield();
        enqueue ("2", 2.0f);
        enqueue ("6", 6.0f);
        const bool inTime = Clock::now() - start < std::chrono::milliseconds (KnobBatchProcessor::windowMs);

        ASSERT_TRUE (server->waitForRequests (before + 2, arrivalTimeoutMs));
        std::this_thread::sleep_for (std::chrono::milliseconds (4 * KnobBatchProcessor::windowMs));
        if (! inTime)
            continue; // this thread was held up: the later values may have come after the 5 ms

        const auto requests = server->requests();
        ASSERT_EQ (requests.size(), before + 2);
        EXPECT_EQ (requests[before].query(), "4/4");
        EXPECT_EQ (requests[before + 1].query(), "2/2/6/6");
        // The second request waited for the rest of the 5 ms that began when the first one went.
        EXPECT_GE (requests[before + 1].arrival - start, std::chrono::milliseconds (KnobBatchProcessor::windowMs));
        return;
    }

    FAIL() << "this thread never enqueued three values within 5 ms in " << attemptsAtOneWindow << " attempts";
}

TEST_F (KnobBatchFixture, TheWholeBatchGoesToTheLaterCallsAddressAndPort)
{
    LoopbackHttpServer wrong;

    int wrongBefore = 0;
    const auto request = gathered ([&] {
        wrongBefore = wrong.connectionCount();
        sender->enqueue ("1", 5.0f, "127.0.0.1", wrong.port());
        sender->enqueue ("2", 6.0f, "127.0.0.1", server->port());
    });

    EXPECT_EQ (request.query(), "1/5/2/6");
    EXPECT_EQ (wrong.connectionCount(), wrongBefore);
}

TEST_F (KnobBatchFixture, AValueEnqueuedAfterAWindowBelongsToTheNextRequest)
{
    enqueue ("1", 1.0f);
    ASSERT_TRUE (server->waitForRequests (1, arrivalTimeoutMs));
    enqueue ("2", 2.0f);
    ASSERT_TRUE (server->waitForRequests (2, arrivalTimeoutMs));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    const auto requests = server->requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].query(), "1/1");
    EXPECT_EQ (requests[1].query(), "2/2");
}

TEST (KnobBatchProcessor, ABurstFromAnotherThreadIsBatchedAndEndsOnTheLatestValues)
{
    // A unit that takes one connection after the other, so the requests are seen in the order they were sent.
    SequentialHttpServer unit (SequentialHttpServer::Answer::atOnce);
    ASSERT_TRUE (unit.listening());
    KnobBatchProcessor sender;

    constexpr int rounds = 3000;
    const auto start = Clock::now();

    std::thread automation ([&] {
        for (int round = 1; round <= rounds; ++round)
        {
            for (int knob = 0; knob < KnobBatchProcessor::numKnobs; ++knob)
                sender.enqueue (juce::String (knob), static_cast<float> (round), "127.0.0.1", unit.port());
            if (round % 10 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    automation.join();

    const auto lastValue = "7/" + std::to_string (rounds);
    ASSERT_TRUE (unit.waitForRequest ([&] (const auto& r) { return r.query().find (lastValue) != std::string::npos; }, arrivalTimeoutMs));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    const auto requests = unit.requests();
    std::map<std::string, int> last;
    int pairsSent = 0;

    for (const auto& request : requests)
    {
        std::set<std::string> idsInRequest;
        for (const auto& [id, valueText] : pairsOf (request.query()))
        {
            EXPECT_TRUE (idsInRequest.insert (id).second) << "knob twice in one request: " << request.query();
            const int value = std::stoi (valueText);
            EXPECT_GT (value, last[id]) << "knob " << id << " went back from " << last[id] << " to " << value;
            last[id] = value;
            ++pairsSent;
        }
    }

    // Each knob ends on its last value, far fewer requests went out than values came in, and requests are at
    // least 5 ms apart: one at the first value, then at most one per 5 ms up to the last request.
    for (int knob = 0; knob < KnobBatchProcessor::numKnobs; ++knob)
        EXPECT_EQ (last[std::to_string (knob)], rounds) << knob;
    EXPECT_LT (requests.size(), static_cast<size_t> (rounds / 4));
    EXPECT_LT (pairsSent, rounds * KnobBatchProcessor::numKnobs / 4);

    const auto span = requests.back().arrival - start;
    EXPECT_LE (requests.size(), static_cast<size_t> (span / std::chrono::milliseconds (KnobBatchProcessor::windowMs)) + 1);
    EXPECT_EQ (sender.getActivity().requests, static_cast<int> (requests.size()));
    std::printf ("burst: %d x 8 values, %zu requests, %d pairs sent\n", rounds, requests.size(), pairsSent);
}

TEST_F (KnobBatchFixture, TheRequestBytesAreExactlyTheBuiltText)
{
    const auto request = sendGathered ({ { "2", 127.5f }, { "0", 1.0f } });
    EXPECT_EQ (request.bytes, "GET /knob?0/1/2/127.5 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (server->port())
                                  + "\r\nConnection: close\r\n\r\n");

    const auto built = KnobBatchProcessor::makeRequest ("192.0.2.7", 80, { 1.0f }, { true });
    EXPECT_EQ (built.url(), "http://192.0.2.7:80/knob?0/1");
    EXPECT_EQ (built.httpHead(), "GET /knob?0/1 HTTP/1.1\r\nHost: 192.0.2.7\r\nConnection: close\r\n\r\n");
}


#if defined (__linux__)
TEST_F (KnobBatchFixture, DestroyingTheSenderDropsPendingValues)
{
    for (int attempt = 0; attempt < attemptsAtOneWindow; ++attempt)
    {
        // The first value goes at once, to a port where its connection hangs for the 100 ms time-out; the
        // second, for our server, waits behind it, and the sender goes before the time-out is over.
        const auto start = Clock::now();
        sender->enqueue ("1", 1.0f, "127.0.0.1", blackHole.port);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        enqueue ("2", 2.0f);
        sender.reset();
        const bool pendingAtTheEnd = Clock::now() - start < std::chrono::milliseconds (KnobBatchProcessor::connectionTimeoutMs);

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const auto connections = server->connectionCount();
        const auto requests = server->requests();
        const bool firstWentAlone = requests.empty() || requests.back().query() == "2/2";
        if (pendingAtTheEnd && firstWentAlone)
        {
            EXPECT_EQ (connections, 0) << (requests.empty() ? std::string() : requests.back().query());
            return;
        }

        // This thread or the sender's was held up: the two went together, or the time-out was over first.
        sender = std::make_unique<KnobBatchProcessor>();
    }

    FAIL() << "never got a value pending behind a hanging request within " << attemptsAtOneWindow << " attempts";
}
#endif // Linux: a listener whose full queue drops handshakes is how Linux behaves

TEST (KnobBatchProcessor, KnobIndexOfParameterIds)
{
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (KnobBatchProcessor::knobIndex (juce::String (i)), i);

    for (const char* other : { "", "8", "9", "10", "01", "sva_style_green", "-1", " 1" })
        EXPECT_EQ (KnobBatchProcessor::knobIndex (other), -1) << other;
}
