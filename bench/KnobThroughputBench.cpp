// Knob changes per second that reach a unit which answers each request at once, and one which accepts the
// connection but never answers "/knob". The sender sends the next request once the unit has begun to answer
// the previous one, so that a knob's values land in order: the goal is one request per 5 ms for the first,
// and one per KnobBatchProcessor::silentUnitWaitMs for the second (its answer is awaited that long). Two ways: a drag (a new value every millisecond for 5 s, counting the distinct values that
// arrive) and lock-step changes (each value only after the previous one has arrived, as fast as that goes).
// Also the most connections that were open at the unit at once.
#include "bench/BenchSupport.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "tests/support/SequentialHttpServer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;
    using sva::test::MessageThread;
    using sva::test::SequentialHttpServer;

    constexpr int dragSeconds = 5;
    constexpr int lockStepChanges = 400;

    void bindProcessor (MVW::PluginProcessor& processor, int httpPort)
    {
        auto& state = processor.apvts.state;
        state.setProperty (HTTP_PORT, httpPort, nullptr);
        state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
        processor.pluginInitValue = false;
    }

    /** Value i on the parameter's grid of 0.01 steps from 0 to 255. */
    float valueOf (int i) { return static_cast<float> (i % 25500) * 0.01f; }

    std::string pairOf (int i) { return "3/" + juce::String (valueOf (i)).toStdString(); }

    bool carries (const SequentialHttpServer::Request& request, const std::string& pair)
    {
        return ("/" + request.query() + "/").find ("/" + pair + "/") != std::string::npos;
    }

    void measure (const char* label, SequentialHttpServer::Answer answer)
    {
        SequentialHttpServer unit (answer);
        if (! unit.listening())
        {
            std::printf ("%s: the server did not start\n", label);
            return;
        }

        MVW::PluginProcessor processor;
        bindProcessor (processor, unit.port());
        auto* parameter = processor.apvts.getParameter ("3");

        // The drag, from a thread of its own like a host's automation.
        std::atomic<bool> done { false };
        int changes = 0;
        const auto start = Clock::now();
        std::thread drag ([&] {
            for (int i = 1; Clock::now() - start < std::chrono::seconds (dragSeconds); ++i)
            {
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (valueOf (i)));
                changes = i;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            done = true;
        });
        MessageThread::pumpUntil ([&] { return done.load(); }, (dragSeconds + 10) * 1000);
        drag.join();
        const double dragTime = std::chrono::duration<double> (Clock::now() - start).count();
        const bool lastArrived = unit.waitForRequest ([&] (const auto& r) { return carries (r, pairOf (changes)); }, 5000);

        std::set<std::string> distinct;
        const auto requests = unit.requests();
        for (const auto& request : requests)
            distinct.insert (request.query());

        std::printf ("%s\n  drag: %d changes in %.2f s; %zu requests, %.1f distinct values per second reached the unit; last value %s\n",
                     label, changes, dragTime, requests.size(), static_cast<double> (distinct.size()) / dragTime,
                     lastArrived ? "arrived" : "NEVER ARRIVED");

        // Lock-step: each change waits for the previous one to reach the unit.
        const auto lockStart = Clock::now();
        int reached = 0;
        for (int i = 1; i <= lockStepChanges; ++i)
        {
            const int value = 20000 + i;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (valueOf (value)));
            if (! unit.waitForRequest ([&] (const auto& r) { return carries (r, pairOf (value)); }, 3000))
                break;
            ++reached;
        }
        const double lockTime = std::chrono::duration<double> (Clock::now() - lockStart).count();

        std::printf ("  lock-step: %d of %d changes reached the unit, %.1f per second\n", reached, lockStepChanges,
                     static_cast<double> (reached) / lockTime);
        std::printf ("  connections: %d accepted, at most %d open at once at the unit, %d closed by the plug-in\n",
                     unit.connectionsAccepted(), unit.mostConnectionsOpenAtOnce(), unit.connectionsClosedByClient());
    }
} // namespace

int main()
{
    sva::bench::isolateAndInitialise();

    std::printf ("Knob changes reaching the unit (goal: a request per %d ms when the unit answers, per %d ms when it never does)\n",
                 KnobBatchProcessor::windowMs, KnobBatchProcessor::silentUnitWaitMs);
    measure ("unit answers at once", SequentialHttpServer::Answer::atOnce);
    measure ("unit never answers /knob", SequentialHttpServer::Answer::never);

    sva::bench::shutdown();
    return 0;
}
