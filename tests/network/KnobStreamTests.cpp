// The knob stream towards units that answer late or never: the unit's answer holds up the next value only
// a bounded time, a knob's values must arrive in order, and the connections towards a silent unit stay few.
#include "plugin/network/KnobBatchProcessor.h"
#include "tests/support/SequentialHttpServer.h"
#include "tests/support/TestSocketApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

using sva::test::SequentialHttpServer;

namespace
{
    using Clock = std::chrono::steady_clock;

    // Generous for a loaded 2-core machine: a request normally arrives within a few milliseconds.
    constexpr int arrivalTimeoutMs = 5000;

    /** The values that the requests carried for each knob, in the order the unit received them. */
    std::map<std::string, std::vector<double>> valuesByKnob (const std::vector<SequentialHttpServer::Request>& requests)
    {
        std::map<std::string, std::vector<double>> values;
        for (const auto& request : requests)
        {
            const auto parts = juce::StringArray::fromTokens (juce::String (request.query()), "/", "");
            for (int i = 0; i + 1 < parts.size(); i += 2)
                values[parts[i].toStdString()].push_back (parts[i + 1].getDoubleValue());
        }
        return values;
    }

    bool carries (const SequentialHttpServer::Request& request, const std::string& knob, int value)
    {
        const auto query = "/" + request.query() + "/";
        return query.find ("/" + knob + "/" + std::to_string (value) + "/") != std::string::npos;
    }

    struct UnitAnswer
    {
        const char* name;
        SequentialHttpServer::Answer answer;
    };

    std::string nameOf (const ::testing::TestParamInfo<UnitAnswer>& info) { return info.param.name; }

    // How the test runner shows the parameter next to the test's name.
    void PrintTo (const UnitAnswer& unit, std::ostream* out) { *out << unit.name; }

    struct KnobStream : ::testing::TestWithParam<UnitAnswer>
    {
        void SetUp() override { ASSERT_TRUE (unit.listening()); }

        void enqueue (int knob, int value) { sender->enqueue (juce::String (knob), static_cast<float> (value), "127.0.0.1", unit.port()); }

        SequentialHttpServer unit { GetParam().answer };
        std::unique_ptr<KnobBatchProcessor> sender = std::make_unique<KnobBatchProcessor>();
    };
} // namespace

TEST_P (KnobStream, EveryNewestValueArrivesInOrder)
{
    constexpr int steps = 200;

    // A drag of two knobs, a new value every millisecond or so.
    for (int value = 1; value <= steps; ++value)
    {
        enqueue (3, value);
        enqueue (5, 1000 - value);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ASSERT_TRUE (unit.waitForRequest ([] (const auto& r) { return carries (r, "3", steps) && carries (r, "5", 1000 - steps); },
                                      arrivalTimeoutMs));

    const auto values = valuesByKnob (unit.requests());
    ASSERT_EQ (values.size(), 2u);

    for (const auto& [knob, sequence] : values)
        for (size_t i = 1; i < sequence.size(); ++i)
            EXPECT_TRUE (knob == "3" ? sequence[i] > sequence[i - 1] : sequence[i] < sequence[i - 1])
                << "knob " << knob << " got " << sequence[i] << " after " << sequence[i - 1];

    EXPECT_EQ (values.at ("3").back(), steps);
    EXPECT_EQ (values.at ("5").back(), 1000 - steps);

    // One connection after the other, each closed by the sender once its request was written.
    EXPECT_LE (unit.mostConnectionsOpenAtOnce(), 2);
    if (GetParam().answer != SequentialHttpServer::Answer::atOnce)
    {
        // Every connection the unit did not answer and close itself.
        const int answered = GetParam().answer == SequentialHttpServer::Answer::firstOnlyAtOnce ? 1 : 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds (arrivalTimeoutMs);
        while (unit.connectionsClosedByClient() + answered < unit.connectionsAccepted() && Clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        EXPECT_EQ (unit.connectionsClosedByClient() + answered, unit.connectionsAccepted());
    }
}

TEST_P (KnobStream, EachValueGoesOutWithoutWaitingForTheAnswerToThePreviousOne)
{
    // Each value only after the previous one has arrived. The sender waits for a silent unit's answer only
    // a bounded time (answerWaitMs once, then silentUnitWaitMs a request: about 3 s in all here); a sender
    // that waited for an answer that never comes would never send the second value.
    constexpr int steps = 20;
    constexpr int limitMs = 10000;
    const auto deadline = Clock::now() + std::chrono::milliseconds (limitMs);

    for (int value = 1; value <= steps; ++value)
    {
        enqueue (6, value);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        ASSERT_TRUE (unit.waitForRequest ([value] (const auto& r) { return carries (r, "6", value); }, static_cast<int> (std::max<long long> (left, 0))))
            << "value " << value << " of " << steps << " had not arrived after " << limitMs << " ms in all";
    }

    EXPECT_EQ (unit.requests().size(), static_cast<size_t> (steps));

    // The sender counts a request once its write has returned, which may be just after the unit has read it.
    const auto countDeadline = Clock::now() + std::chrono::milliseconds (arrivalTimeoutMs);
    while (sender->getActivity().requestsSent < steps && Clock::now() < countDeadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (sender->getActivity().requestsSent, steps);
}

INSTANTIATE_TEST_SUITE_P (Units, KnobStream,
                          ::testing::Values (UnitAnswer { "AnswersAtOnce", SequentialHttpServer::Answer::atOnce },
                                             UnitAnswer { "NeverAnswers", SequentialHttpServer::Answer::never },
                                             UnitAnswer { "FallsSilentAfterTheFirstAnswer", SequentialHttpServer::Answer::firstOnlyAtOnce }),
                          nameOf);

#if defined (__linux__)
namespace
{
    /** A loopback port where a connect neither succeeds nor fails: a listener whose backlog of one is
        filled and which never accepts, so the kernel drops every further SYN. */
    struct UnansweredPort
    {
        UnansweredPort()
        {
            listener = sva::test::openSocket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in local {};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            socklen_t length = sizeof (local);

            if (listener < 0 || ::bind (listener, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0
                || ::listen (listener, 0) != 0 || ::getsockname (listener, reinterpret_cast<sockaddr*> (&local), &length) != 0)
                return;

            port = ntohs (local.sin_port);

            // The queue takes one connection (two on some kernels); the fillers that do not get in hang too.
            for (int i = 0; i < 3; ++i)
            {
                const int filler = sva::test::openSocket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                ::connect (filler, reinterpret_cast<sockaddr*> (&local), sizeof (local));
                sockaddr_in own {};
                socklen_t ownLength = sizeof (own);
                ::getsockname (filler, reinterpret_cast<sockaddr*> (&own), &ownLength);
                fillerPorts.insert (ntohs (own.sin_port));
                fillers.push_back (filler);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        ~UnansweredPort()
        {
            for (int filler : fillers)
                sva::test::closeSocket (filler);
            if (listener >= 0)
                sva::test::closeSocket (listener);
        }

        /** Client sockets of this process towards the port, not counting the fillers (from /proc/net/tcp:
            connecting, connected or closing, but not the listener itself). */
        int connectionsOpen() const
        {
            std::ifstream table ("/proc/net/tcp");
            std::string line;
            std::getline (table, line);
            int count = 0;

            while (std::getline (table, line))
            {
                std::istringstream fields (line);
                std::string slot, localAddress, remoteAddress, state;
                fields >> slot >> localAddress >> remoteAddress >> state;
                const auto localPort = std::stoi (localAddress.substr (localAddress.find (':') + 1), nullptr, 16);
                const auto remotePort = std::stoi (remoteAddress.substr (remoteAddress.find (':') + 1), nullptr, 16);
                if (remotePort == port && fillerPorts.count (localPort) == 0 && state != "0A")
                    ++count;
            }
            return count;
        }

        int listener = -1;
        int port = 0;
        std::vector<int> fillers;
        std::set<int> fillerPorts;
    };
} // namespace
#endif

TEST (KnobStreamTowardsAnUnansweredPort, HoldsOneConnectionAtATimeAndIsDestroyedPromptly)
{
#if ! defined (__linux__)
    GTEST_SKIP() << "the silent port relies on how Linux treats a full accept queue, and the count on /proc/net/tcp";
#else
    UnansweredPort silent;
    ASSERT_GT (silent.port, 0);

    auto sender = std::make_unique<KnobBatchProcessor>();
    int mostOpen = 0;

    // Half a second of changes to every knob, each connect hanging until its 100 ms time-out.
    const auto end = Clock::now() + std::chrono::milliseconds (500);
    for (int value = 1; Clock::now() < end; ++value)
    {
        for (int knob = 0; knob < KnobBatchProcessor::numKnobs; ++knob)
            sender->enqueue (juce::String (knob), static_cast<float> (value), "127.0.0.1", silent.port);
        mostOpen = std::max (mostOpen, silent.connectionsOpen());
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    const auto activity = sender->getActivity();
    EXPECT_GE (activity.requests, 1);
    EXPECT_EQ (activity.requestsSent, 0);
    EXPECT_GE (mostOpen, 1) << "the sender never tried to connect";
    EXPECT_LE (mostOpen, 1);

    // Destroyed in the middle of a hanging connect: the wait is abandoned, not sat out. The connect's own
    // time-out is 100 ms; the limit is generous for a loaded machine.
    const auto before = Clock::now();
    sender.reset();
    EXPECT_LT (Clock::now() - before, std::chrono::milliseconds (1000));
#endif
}
