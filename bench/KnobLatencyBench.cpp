// From a parameter change to the unit receiving the knob request: median and 99th percentile over 1000
// changes, against the simulated unit and against a bare capturing server (which stamps the request the
// moment it arrives, without the unit's own parsing and printing). For comparison, what a request through
// the framework's juce::URL costs on this platform, and how long destroying a processor takes while its
// knob request waits on a unit that never answers.
#include "bench/BenchSupport.h"
#include "bench/UnitKnobLog.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/shared/Identifiers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MessageThread.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace
{
    using Clock = std::chrono::steady_clock;
    using sva::test::LoopbackHttpServer;
    using sva::test::MessageThread;

    constexpr int changes = 1000;

    double millisecondsBetween (Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::milli> (to - from).count();
    }

    void bindProcessor (MVW::PluginProcessor& processor, int httpPort)
    {
        auto& state = processor.apvts.state;
        state.setProperty (HTTP_PORT, httpPort, nullptr);
        state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
        processor.pluginInitValue = false;
    }

    /** The value of change i: distinct texts, so that each request can be matched to its change. */
    float valueOf (int i) { return 1.0f + static_cast<float> (i % 250) + 0.25f * static_cast<float> (i / 250); }

    /** Runs `changes` changes of knob 3, each after a random pause so that they fall anywhere in the tick,
        and returns the latencies that `arrivalOf` reports (a negative value: the request never came). */
    template <typename ArrivalOf>
    std::vector<double> measure (MVW::PluginProcessor& processor, ArrivalOf&& arrivalOf)
    {
        auto* parameter = processor.apvts.getParameter ("3");
        std::mt19937 random (42);
        std::vector<double> latencies;
        int missing = 0;

        for (int i = 0; i < changes; ++i)
        {
            MessageThread::pumpFor (static_cast<int> (random() % 7));

            const auto expected = "3/" + juce::String (valueOf (i)).toStdString();
            const auto start = Clock::now();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (valueOf (i)));

            Clock::time_point arrival;
            if (MessageThread::pumpUntil ([&] { return arrivalOf (expected, arrival); }, 2000))
                latencies.push_back (millisecondsBetween (start, arrival));
            else
                ++missing;
        }

        if (missing > 0)
            std::printf ("  %d of %d changes never arrived\n", missing, changes);
        return latencies;
    }

    void againstTheSimulatedUnit()
    {
        sva::bench::UnitKnobLog unit;
        if (! unit.ready())
        {
            std::printf ("simulated unit did not start\n");
            return;
        }

        MVW::PluginProcessor processor;
        bindProcessor (processor, unit.httpPort());

        std::size_t seen = 0;
        const auto latencies = measure (processor, [&] (const std::string& expected, Clock::time_point& arrival) {
            sva::bench::UnitKnobLog::Arrival found;
            if (! unit.find (seen, [&] (const std::string& query) { return query == expected; }, found))
                return false;
            seen = unit.count();
            arrival = found.time;
            return true;
        });

        sva::bench::printSummary ("change -> simulated unit printed the request", sva::bench::summarise (latencies), "ms");
    }

    void againstACapturingServer()
    {
        LoopbackHttpServer server;
        MVW::PluginProcessor processor;
        bindProcessor (processor, server.port());

        std::size_t seen = 0;
        const auto latencies = measure (processor, [&] (const std::string& expected, Clock::time_point& arrival) {
            const auto requests = server.requests();
            for (auto i = seen; i < requests.size(); ++i)
                if (requests[i].query() == expected)
                {
                    seen = requests.size();
                    arrival = requests[i].arrival;
                    return true;
                }
            return false;
        });

        sva::bench::printSummary ("change -> request head at a loopback server", sva::bench::summarise (latencies), "ms");
    }

    void throughTheFrameworksUrlClass()
    {
        LoopbackHttpServer server;
        std::vector<double> latencies;

        for (int i = 0; i < 30; ++i)
        {
            const auto start = Clock::now();
            const auto url = juce::URL::createWithoutParsing ("http://127.0.0.1:" + juce::String (server.port()) + "/knob?3/" + juce::String (i));
            url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                       .withConnectionTimeoutMs (100)
                                       .withNumRedirectsToFollow (0))
                .reset();

            if (server.waitForRequests (static_cast<size_t> (i + 1), 2000))
                latencies.push_back (millisecondsBetween (start, server.requests().back().arrival));
        }

        sva::bench::printSummary ("juce::URL request -> arrival (not used, for comparison)", sva::bench::summarise (latencies), "ms");
    }

    /** The sender's tick is a 5 ms juce::Timer; its spread on this machine bounds the latency's spread. */
    void timerPeriod()
    {
        struct Ticker : juce::Timer
        {
            void timerCallback() override
            {
                const auto now = Clock::now();
                if (ticks++ > 0)
                    periods.push_back (millisecondsBetween (last, now));
                last = now;
            }
            Clock::time_point last;
            int ticks = 0;
            std::vector<double> periods;
        } ticker;

        ticker.startTimer (5);
        MessageThread::pumpUntil ([&] { return ticker.periods.size() >= 1000; }, 20000);
        ticker.stopTimer();
        sva::bench::printSummary ("period of a 5 ms juce::Timer on this machine", sva::bench::summarise (ticker.periods), "ms");
    }

    void destroyingWhileARequestWaits()
    {
        LoopbackHttpServer::Options silent;
        silent.behaviour = LoopbackHttpServer::Behaviour::hold;
        LoopbackHttpServer server (silent);
        std::vector<double> times;

        for (int i = 0; i < 10; ++i)
        {
            auto processor = std::make_unique<MVW::PluginProcessor>();
            bindProcessor (*processor, server.port());
            auto* parameter = processor->apvts.getParameter ("1");
            parameter->setValueNotifyingHost (0.5f);
            MessageThread::pumpUntil ([&] { return server.connectionCount() > i; }, 2000);

            const auto start = Clock::now();
            processor.reset();
            times.push_back (millisecondsBetween (start, Clock::now()));
        }

        sva::bench::printSummary ("destroy a processor while its request hangs", sva::bench::summarise (times), "ms");
    }
} // namespace

int main()
{
    sva::bench::isolateAndInitialise();

    std::printf ("Knob latency over %d changes of one knob (target: p99 within one 5 ms tick + 1 ms)\n", changes);
    againstTheSimulatedUnit();
    againstACapturingServer();
    timerPeriod();
    throughTheFrameworksUrlClass();
    destroyingWhileARequestWaits();

    sva::bench::shutdown();
    return 0;
}
