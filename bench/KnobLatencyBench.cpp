// From a parameter change to the unit receiving the knob request, against the simulated unit in a network
// namespace of its own (reached over a veth pair, as a unit on the LAN is), and against a bare capturing
// server on loopback (which stamps the request the moment it arrives). Isolated changes, one every 30 to
// 40 ms, go out at once: their latency is compared with the HTTP round trip to the same unit. Bursts of
// changes show that a burst still costs at most one request per 5 ms. For comparison, what a request through
// the framework's juce::URL costs on this platform, and how long destroying a processor takes while its
// knob request waits on a unit that never answers.
#include "bench/BenchSupport.h"
#include "platform/WakeSignal.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MessageThread.h"
#include "tests/support/NetTopology.h"
#include "platform/Sockets.h"
#include "MiniJson.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;
    using sva::test::LoopbackHttpServer;
    using sva::test::MessageThread;

    constexpr int changes = 1000;
    constexpr int isolatedChanges = 300;
    constexpr int bursts = 60;
    constexpr int changesPerBurst = 20;

    double millisecondsBetween (Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::milli> (to - from).count();
    }

    void bindProcessor (MVW::PluginProcessor& processor, const juce::String& address, int httpPort)
    {
        auto& state = processor.apvts.state;
        state.setProperty (HTTP_PORT, httpPort, nullptr);
        state.setProperty (DEVICE_IP, address, nullptr);
        processor.pluginInitValue = false;
    }

    /** The value of change i: distinct texts, so that each request can be matched to its change. */
    float valueOf (int i) { return 1.0f + static_cast<float> (i % 250) + 0.25f * static_cast<float> ((i / 250) % 4); }

    /** Runs `count` changes of knob 3, each after a random pause of pauseMinMs to pauseMaxMs (so that they
        do not fall in step with anything), and returns the latencies that `arrivalOf` reports. */
    template <typename ArrivalOf>
    std::vector<double> measure (MVW::PluginProcessor& processor, int count, int pauseMinMs, int pauseMaxMs, ArrivalOf&& arrivalOf)
    {
        auto* parameter = processor.apvts.getParameter ("3");
        std::mt19937 random (42);
        std::vector<double> latencies;
        int missing = 0;

        for (int i = 0; i < count; ++i)
        {
            MessageThread::pumpFor (pauseMinMs + static_cast<int> (random() % static_cast<unsigned> (pauseMaxMs - pauseMinMs + 1)));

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
            std::printf ("  %d of %d changes never arrived\n", missing, count);
        return latencies;
    }

    /** The simulated unit inside a namespace of its own, reached over a veth pair at 10.77.1.2, with a thread
        that stamps each knob request the unit reports the moment its line is read. */
    class UnitInOtherNamespace
    {
    public:
        UnitInOtherNamespace()
        {
            if (! topology.addSubnet (1) || (peer = topology.addPeer (1, 2)) == nullptr)
                return;

            unit = topology.startUnit (*peer, SVA_UNIT_EXECUTABLE,
                                       { "--bind", peer->address, "--http-port", "0", "--report-port", "47999",
                                         "--report-interval-ms", "60000" });
            if (unit == nullptr)
                return;

            for (const auto& line : unit->received())
            {
                sva::test::JsonValue event;
                if (sva::test::parseJson (line, event) && event.str ("event") == "ready")
                    port = static_cast<int> (event.num ("http_port", 0));
            }

            if (port > 0)
                reader = std::thread ([this] { readEvents(); });
        }

        ~UnitInOtherNamespace()
        {
            stopping = true;
            if (reader.joinable())
                reader.join();
        }

        bool ready() const { return port > 0; }
        std::string address() const { return peer->address; }
        int httpPort() const { return port; }
        std::string error() const { return topology.lastError(); }

        struct Arrival
        {
            Clock::time_point time;
            std::string query;
        };

        std::vector<Arrival> arrivals() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return received;
        }

        bool find (std::size_t& from, const std::string& query, Clock::time_point& time) const
        {
            const std::lock_guard<std::mutex> guard (lock);
            for (auto i = from; i < received.size(); ++i)
                if (received[i].query == query)
                {
                    from = received.size();
                    time = received[i].time;
                    return true;
                }
            return false;
        }

    private:
        void readEvents()
        {
            while (! stopping)
            {
                std::string line;
                if (! unit->readLine (line, 50))
                    continue;

                const auto now = Clock::now();
                sva::test::JsonValue event;
                if (sva::test::parseJson (line, event) && event.str ("event") == "knob")
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    received.push_back ({ now, event.str ("query") });
                }
            }
        }

        sva::test::NetTopology topology;
        const sva::test::NetTopology::Peer* peer = nullptr;
        sva::test::ChildProcess* unit = nullptr;
        int port = 0;
        std::atomic<bool> stopping { false };
        mutable std::mutex lock;
        std::vector<Arrival> received;
        std::thread reader;
    };

    /** A request as the sender makes it, timed from the start of the connection to the first byte of the
        unit's answer: the HTTP round trip that an isolated change cannot beat. */
    std::vector<double> httpRoundTrips (const std::string& address, int port, int count)
    {
        std::vector<double> times;
        for (int i = 0; i < count; ++i)
        {
            const auto start = Clock::now();
            sva::platform::TcpStream stream;
            if (stream.connect (address, port, 1000, {}) != sva::platform::SocketWait::ready)
                continue;
            const std::string head = "GET /knob?7/" + std::to_string (i % 250) + " HTTP/1.1\r\nHost: " + address
                                   + "\r\nConnection: close\r\n\r\n";
            if (stream.sendAll (head.data(), head.size(), 1000, {}) != sva::platform::SocketWait::ready
                || stream.waitUntilReadable (1000, {}) != sva::platform::SocketWait::ready)
                continue;
            times.push_back (millisecondsBetween (start, Clock::now()));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return times;
    }

    void againstAUnitInAnotherNamespace()
    {
        UnitInOtherNamespace unit;
        if (! unit.ready())
        {
            std::printf ("simulated unit in a namespace of its own did not start: %s\n", unit.error().c_str());
            return;
        }

        sva::bench::printSummary ("HTTP round trip to the unit (connect..answer)",
                                  sva::bench::summarise (httpRoundTrips (unit.address(), unit.httpPort(), 200)), "ms");

        MVW::PluginProcessor processor;
        bindProcessor (processor, unit.address(), unit.httpPort());
        MessageThread::pumpFor (200);

        std::size_t seen = 0;
        const auto isolated = measure (processor, isolatedChanges, 30, 40,
                                       [&] (const std::string& expected, Clock::time_point& arrival)
                                       { return unit.find (seen, expected, arrival); });
        sva::bench::printSummary ("isolated change (30-40 ms apart) -> unit", sva::bench::summarise (isolated), "ms");

        // Bursts: changes of three knobs 0.5 ms apart, then a quiet 80 ms.
        std::vector<double> requestsPerBurst, beyondOnePer5ms, burstLengths, lastValueLatency;
        const char* knobs[] = { "1", "3", "5" };
        int valueIndex = 0;

        for (int burst = 0; burst < bursts; ++burst)
        {
            const auto before = unit.arrivals().size();
            const auto firstChange = Clock::now();
            Clock::time_point lastChange;
            std::string lastQueryPart;

            for (int i = 0; i < changesPerBurst; ++i)
            {
                auto* parameter = processor.apvts.getParameter (knobs[i % 3]);
                const auto value = valueOf (valueIndex++);
                lastChange = Clock::now();
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
                lastQueryPart = std::string (knobs[i % 3]) + "/" + juce::String (value).toStdString();
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }

            MessageThread::pumpFor (80);
            const auto all = unit.arrivals();
            const auto requests = static_cast<double> (all.size() - before);
            requestsPerBurst.push_back (requests);

            // One request at the first change, then at most one per 5 ms until 5 ms after the last change.
            const auto length = millisecondsBetween (firstChange, lastChange);
            burstLengths.push_back (length);
            beyondOnePer5ms.push_back (std::max (0.0, requests - (std::floor (length / KnobBatchProcessor::windowMs) + 2.0)));

            for (auto i = before; i < all.size(); ++i)
                if (all[i].query.find (lastQueryPart) != std::string::npos)
                    lastValueLatency.push_back (millisecondsBetween (lastChange, all[i].time));
        }

        std::printf ("bursts: %d bursts of %d changes of 3 knobs, 0.5 ms apart\n", bursts, changesPerBurst);
        sva::bench::printSummary ("  length of a burst, first to last change", sva::bench::summarise (burstLengths), "ms");
        sva::bench::printSummary ("  requests per burst", sva::bench::summarise (requestsPerBurst), "");
        sva::bench::printSummary ("  requests beyond one per 5 ms", sva::bench::summarise (beyondOnePer5ms), "");
        sva::bench::printSummary ("  last change of a burst -> unit", sva::bench::summarise (lastValueLatency), "ms");
    }

    void againstACapturingServer()
    {
        LoopbackHttpServer server;
        MVW::PluginProcessor processor;
        bindProcessor (processor, "127.0.0.1", server.port());

        std::size_t seen = 0;
        const auto latencies = measure (processor, changes, 0, 6, [&] (const std::string& expected, Clock::time_point& arrival) {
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

        sva::bench::printSummary ("change (0-6 ms apart) -> request head, loopback", sva::bench::summarise (latencies), "ms");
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

    /** Values after the first wait out the rest of 5 ms in a timed wait on the sender's thread; its overshoot
        on this machine adds to their latency. */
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
            bindProcessor (*processor, "127.0.0.1", server.port());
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

    std::printf ("Knob latency: change -> request at the unit (target: isolated median within 1 ms of the round trip)\n");
    againstAUnitInAnotherNamespace();
    againstACapturingServer();
    windowWait();
    throughTheFrameworksUrlClass();
    destroyingWhileARequestWaits();

    sva::bench::shutdown();
    return 0;
}
