// A knob's values towards a unit that serves its connections side by side: a later value never lands
// before an earlier one, whatever order the unit would finish overlapping requests in. And the senders of
// all instances share a few threads, which are gone with the last sender.
#include "plugin/network/KnobBatchProcessor.h"
#include "plugin/network/KnobSendPool.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSocketApi.h"
#include "tests/receiver/ReceiverTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>


using sva::test::LoopbackHttpServer;

namespace
{
    /** How the unit holds a request before it sets the knobs (then it answers and closes). */
    struct Holding
    {
        const char* name;
        int firstHoldMs;       ///< the first connection's hold
        int laterHoldMs;       ///< every later connection's hold
        bool endsWhenNextApplied; ///< a connection is also let go as soon as the one after it has been applied
    };

    using Clock = std::chrono::steady_clock;

    // Generous for a loaded 2-core machine: the whole exchange normally takes well under a second.
    constexpr int settleTimeoutMs = 10000;

    void PrintTo (const Holding& holding, std::ostream* out) { *out << holding.name; }
    std::string nameOf (const ::testing::TestParamInfo<Holding>& info) { return info.param.name; }

    /** A unit that takes every connection on a thread of its own, as a unit serving them side by side does,
        and sets the knobs of each request when its hold is over: so overlapping requests are applied in
        whatever order their holds end, the reverse of their arrival when each waits for the next. */
    class SideBySideUnit
    {
    public:
        explicit SideBySideUnit (Holding holdingToUse) : holding (holdingToUse)
        {
            listener = sva::test::openTcpListener ("127.0.0.1", 0, boundPort);
            if (listener >= 0)
                acceptor = std::thread ([this] { acceptLoop(); });
        }

        ~SideBySideUnit()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                stopping = true;
            }
            changed.notify_all();
            if (acceptor.joinable())
                acceptor.join();
            for (auto& worker : workers)
                worker.join();
            if (listener >= 0)
                sva::test::closeSocket (listener);
        }

        int port() const { return boundPort; }
        bool listening() const { return listener >= 0; }

        /** Waits until a request with this knob value has been applied and every connection answered. */
        bool waitUntilApplied (const std::string& knob, double value, int timeoutMs)
        {
            std::unique_lock<std::mutex> guard (lock);
            return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] {
                const auto found = applied.find (knob);
                return open == 0 && found != applied.end() && ! found->second.empty() && found->second.back() == value;
            });
        }

        /** Each knob's values in the order the unit set them. */
        std::map<std::string, std::vector<double>> appliedValues() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return applied;
        }

        int mostOpenAtOnce() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return mostOpen;
        }

    private:
        void acceptLoop()
        {
            for (;;)
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    if (stopping)
                        return;
                }

                sva::test::PollEntry entry {};
                entry.fd = listener;
                entry.events = POLLIN;
                if (sva::test::pollSockets (&entry, 1, 20) <= 0)
                    continue;

                const int connection = sva::test::acceptConnection (listener);
                if (connection < 0)
                    continue;

                const std::lock_guard<std::mutex> guard (lock);
                const int index = accepted++;
                mostOpen = std::max (mostOpen, ++open);
                workers.emplace_back ([this, connection, index] { serve (connection, index); });
            }
        }

        void serve (int connection, int index)
        {
            std::string head;
            char buffer[1024];
            const auto giveUp = Clock::now() + std::chrono::milliseconds (settleTimeoutMs);

            while (head.find ("\r\n\r\n") == std::string::npos && Clock::now() < giveUp)
            {
                sva::test::PollEntry entry {};
                entry.fd = connection;
                entry.events = POLLIN;
                if (sva::test::pollSockets (&entry, 1, 20) <= 0)
                    continue;
                const auto got = sva::test::receiveBytes (connection, buffer, sizeof (buffer));
                if (got <= 0)
                    break;
                head.append (buffer, static_cast<size_t> (got));
            }

            {
                std::unique_lock<std::mutex> guard (lock);
                const auto holdMs = index == 0 ? holding.firstHoldMs : holding.laterHoldMs;
                changed.wait_for (guard, std::chrono::milliseconds (holdMs), [&] {
                    return stopping || (holding.endsWhenNextApplied && appliedUpTo > index + 1);
                });

                const auto parts = juce::StringArray::fromTokens (juce::String (sva::test::queryOfRequest (head)), "/", "");
                for (int i = 0; i + 1 < parts.size(); i += 2)
                    applied[parts[i].toStdString()].push_back (parts[i + 1].getDoubleValue());
                appliedUpTo = std::max (appliedUpTo, index + 1);

                // Counted as done before the answer goes: the sender may connect again once it begins.
                --open;
            }
            changed.notify_all();

            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK";
            sva::test::sendBytes (connection, answer.data(), answer.size());
            sva::test::closeSocket (connection);
        }

        const Holding holding;
        int listener = -1;
        int boundPort = 0;

        mutable std::mutex lock;
        std::condition_variable changed;
        bool stopping = false;
        int accepted = 0, open = 0, mostOpen = 0;
        int appliedUpTo = 0; // the highest connection index + 1 whose request has been applied
        std::map<std::string, std::vector<double>> applied;
        std::vector<std::thread> workers;
        std::thread acceptor;
    };

    struct KnobOrder : ::testing::TestWithParam<Holding>
    {
        SideBySideUnit unit { GetParam() };
        KnobBatchProcessor sender;
    };
} // namespace

TEST_P (KnobOrder, TheNewestValueOfEachKnobIsTheLastTheUnitApplies)
{
    ASSERT_TRUE (unit.listening());
    constexpr int steps = 40;

    // Two knobs dragged in opposite directions, a value every 2 ms: many requests overlap the held ones.
    for (int step = 1; step <= steps; ++step)
    {
        sender.enqueue ("2", static_cast<float> (step), "127.0.0.1", unit.port());
        sender.enqueue ("5", static_cast<float> (200 - step), "127.0.0.1", unit.port());
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    ASSERT_TRUE (unit.waitUntilApplied ("2", steps, settleTimeoutMs));
    const auto applied = unit.appliedValues();

    ASSERT_EQ (applied.count ("2"), 1u);
    ASSERT_EQ (applied.count ("5"), 1u);
    EXPECT_EQ (applied.at ("2").back(), steps);
    EXPECT_EQ (applied.at ("5").back(), 200 - steps);

    for (const auto& [knob, sequence] : applied)
        for (size_t i = 1; i < sequence.size(); ++i)
            EXPECT_TRUE (knob == "2" ? sequence[i] > sequence[i - 1] : sequence[i] < sequence[i - 1])
                << "knob " << knob << " was set to " << sequence[i] << " after " << sequence[i - 1];

    // One request at a time: the next connection is made once the unit has begun to answer the previous one.
    EXPECT_EQ (unit.mostOpenAtOnce(), 1);
}

INSTANTIATE_TEST_SUITE_P (Units, KnobOrder,
                          ::testing::Values (Holding { "HoldsTheFirstRequest", 400, 0, false },
                                             Holding { "AppliesEachRequestAfterTheNextOne", 300, 300, true },
                                             Holding { "AnswersEveryRequestAfter120ms", 120, 120, false }),
                          nameOf);

#if defined (__linux__)
namespace
{
    /** This process's threads that send knob requests, by the name they carry. */
    int knobSenderThreads() { return sva::test::countThreadsNamed ("Knob sender"); }

    /** The count once it has reached `expected`, or after a few seconds: a thread just started names itself
        a moment later. */
    int knobSenderThreadsOnceAt (int expected)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (settleTimeoutMs);
        int count = knobSenderThreads();
        while (count != expected && Clock::now() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            count = knobSenderThreads();
        }
        // A moment more: a count that overshoots shows up too.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        return knobSenderThreads();
    }
} // namespace

TEST (KnobSendPool, SendersShareAFewThreadsWhichGoWithTheLastSender)
{
    // A unit that holds every request a while, so that all the workers are busy at once.
    LoopbackHttpServer::Options slow;
    slow.replyDelayMs = 150;
    LoopbackHttpServer unit (slow);
    ASSERT_TRUE (unit.listening());

    ASSERT_EQ (knobSenderThreads(), 0) << "a sender of an earlier test left its threads behind";

    std::vector<std::unique_ptr<KnobBatchProcessor>> senders;
    senders.push_back (std::make_unique<KnobBatchProcessor>());
    EXPECT_EQ (knobSenderThreadsOnceAt (1), 1) << "an idle sender holds the pool's one thread";

    constexpr int instances = 10;
    while (senders.size() < (size_t) instances)
        senders.push_back (std::make_unique<KnobBatchProcessor>());
    EXPECT_EQ (knobSenderThreadsOnceAt (KnobSendPool::maxWorkers), KnobSendPool::maxWorkers);

    // More senders than threads: every sender's value still arrives.
    for (int i = 0; i < instances; ++i)
        senders[(size_t) i]->enqueue ("3", static_cast<float> (i + 1), "127.0.0.1", unit.port());
    ASSERT_TRUE (unit.waitForRequests ((size_t) instances, settleTimeoutMs));

    std::vector<std::string> queries;
    for (const auto& request : unit.requests())
        queries.push_back (request.query());
    for (int i = 0; i < instances; ++i)
        EXPECT_EQ (std::count (queries.begin(), queries.end(), "3/" + std::to_string (i + 1)), 1) << i;

    // Destroyed while every worker waits for a unit that never answers: each sender waits for its worker's
    // stop, never for the answer, so the senders are gone before a single answer wait could have run out.
    LoopbackHttpServer::Options silent;
    silent.behaviour = LoopbackHttpServer::Behaviour::hold;
    LoopbackHttpServer silentUnit (silent);
    ASSERT_TRUE (silentUnit.listening());
    for (int i = 0; i < instances; ++i)
        senders[(size_t) i]->enqueue ("4", 1.0f, "127.0.0.1", silentUnit.port());
    ASSERT_TRUE (silentUnit.waitForRequests ((size_t) KnobSendPool::maxWorkers, settleTimeoutMs));

    const auto start = Clock::now();
    senders.clear();
    EXPECT_LT (Clock::now() - start, std::chrono::milliseconds (KnobBatchProcessor::answerWaitMs));
    EXPECT_EQ (knobSenderThreads(), 0) << "the last sender joins the pool's threads";
}
#endif // Linux: the threads are counted in /proc
