// From a parameter change to the unit receiving the knob request: median and 99th percentile over 1000
// changes, against the simulated unit and against a bare capturing server (which stamps the request the
// moment it arrives, without the unit's own parsing and printing). A lone change waits out the 5 ms window
// that it opens, so the figures sit just above 5 ms; their spread is the spread of that timed wait, printed
// too. For comparison, what a request through the framework's juce::URL costs on this platform, and how long
// destroying a processor takes while its knob request waits on a unit that never answers.
#include "bench/BenchSupport.h"
#include "bench/UnitKnobLog.h"
#include "platform/WakeSignal.h"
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

    /** Runs `changes` changes of knob 3, each after a random pause (so that they do not fall in step with anything),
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

    /** The sender's window is a timed wait on its own thread; its overshoot on this machine bounds the latency's spread. */
    void windowWait()
    {
        sva::platform::WakeSignal signal;
        std::vector<double> overshoots;

        for (int i = 0; i < 1000; ++i)
        {
            const auto deadline = Clock::now() + std::chrono::milliseconds (KnobBatchProcessor::windowMs);
            signal.waitUntil (deadline);
            overshoots.push_back (millisecondsBetween (deadline, Clock::now()));
        }

        sva::bench::printSummary ("overshoot of the 5 ms window's timed wait", sva::bench::summarise (overshoots), "ms");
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

    std::printf ("Knob latency over %d changes of one knob (target: p99 within the 5 ms window + 1 ms)\n", changes);
    againstTheSimulatedUnit();
    againstACapturingServer();
    windowWait();
    throughTheFrameworksUrlClass();
    destroyingWhileARequestWaits();

    sva::bench::shutdown();
    return 0;
}
