// How long a discovery takes with no unit, one unit and four units on a subnet, how soon units behind two
// interfaces are both listed, how long a processor takes to be destroyed in the middle of a search, and
// what N instances in one process cost together: time until all are bound, discovery datagrams a second,
// threads per idle instance and log bytes while the unit is away.
// The units are simulated units in peer namespaces of the benchmark's own network.
#include "bench/BenchSupport.h"
#include "bench/ThreadUsage.h"
#include "plugin/processor/ProcessorWorkers.h"
#include "modules/logging/DiagnosticLog.h"
#include "modules/mvw_broadcast/Broadcast.h"
#include "modules/mvw_broadcast/DiscoveryExchange.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/discovery/TestResponder.h"
#include "tests/support/MessageThread.h"
#include "tests/support/NetTopology.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;
    using sva::test::MessageThread;
    using sva::test::NetTopology;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    std::string serialNumber (int index)
    {
        auto text = std::to_string (index);
        return "SVBENCH" + std::string (3 - text.size(), '0') + text;
    }

    int listedUnits (const juce::ValueTree& state)
    {
        return state.getChildWithName (DEVICE_IP_LIST).getNumChildren();
    }

    /** Searches on a topology: the time broadcastToAllInterfaces blocks its caller, and the time until the
        device list in the tree shows every unit. */
    void benchSearches (const char* label, NetTopology& topology, int expectedUnits, int rounds)
    {
        juce::ValueTree state ("SVA");
        MVW::Broadcast broadcast ("SVA", state);
        juce::ThreadPool worker (1);
        std::vector<double> blocked, listed;
        int found = 0;

        for (int round = 0; round < rounds; ++round)
        {
            // The list is emptied first so that "listed" measures this search.
            state.getChildWithName (DEVICE_IP_LIST).removeAllChildren (nullptr);
            const auto start = Clock::now();
            std::atomic<bool> done { false };
            double blockedMs = 0;
            worker.addJob ([&] { broadcast.broadcastToAllInterfaces(); blockedMs = millisecondsSince (start); done = true; });

            double listedMs = -1;
            MessageThread::pumpUntil ([&]
            {
                if (listedMs < 0 && expectedUnits > 0 && listedUnits (state) >= expectedUnits)
                    listedMs = millisecondsSince (start);
                return done.load() && (expectedUnits == 0 || listedMs >= 0);
            }, 30000);
            MessageThread::pumpFor (20);

            blocked.push_back (blockedMs);
            if (listedMs >= 0)
                listed.push_back (listedMs);
            found = broadcast.getResults().deviceCount;
        }

        std::printf ("%s: %d unit(s) found in the last round\n", label, found);
        sva::bench::printSummary ("  search blocks its caller", sva::bench::summarise (blocked), "ms");
        if (! listed.empty())
            sva::bench::printSummary ("  every unit listed in DEVICE_IP_LIST after", sva::bench::summarise (listed), "ms");
    }

    bool startUnits (NetTopology& topology, int subnet, int firstHost, int count, int& serial)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto* peer = topology.addPeer (subnet, firstHost + i);
            if (peer == nullptr || topology.startUnit (*peer, SVA_UNIT_EXECUTABLE, { "--serial", serialNumber (serial++) }) == nullptr)
            {
                std::fprintf (stderr, "topology: %s\n", topology.lastError().c_str());
                return false;
            }
        }
        return true;
    }

    void benchDiscoveryTimes()
    {
        constexpr int rounds = 5;
        int serial = 0;

        {
            NetTopology topology;
            if (! topology.addSubnet (1))
                return;
            benchSearches ("no unit (one interface)", topology, 0, rounds);
        }
        {
            NetTopology topology;
            if (! topology.addSubnet (1) || ! startUnits (topology, 1, 2, 1, serial))
                return;
            benchSearches ("one unit", topology, 1, rounds);
        }
        {
            NetTopology topology;
            if (! topology.addSubnet (1) || ! startUnits (topology, 1, 2, 4, serial))
                return;
            benchSearches ("four units on one subnet", topology, 4, rounds);
        }
        {
            NetTopology topology;
            if (! topology.addSubnet (1) || ! topology.addSubnet (2)
                || ! startUnits (topology, 1, 2, 1, serial) || ! startUnits (topology, 2, 2, 1, serial))
                return;
            benchSearches ("two units behind two interfaces", topology, 2, rounds);
        }
    }

    /** Builds a processor, starts a search on its reconnect pool as the reconnect job does, waits a while
        and destroys the processor: the figure is the destructor's time. */
    void benchDestroyDuringSearch (const char* label, NetTopology& topology, const juce::String& storedIp,
                                   const std::vector<int>& delaysMs)
    {
        juce::ignoreUnused (topology);
        std::vector<double> destroy;

        for (int delay : delaysMs)
        {
            auto processor = std::make_unique<MVW::PluginProcessor>();
            if (storedIp.isNotEmpty())
                processor->apvts.state.setProperty (DEVICE_IP, storedIp, nullptr);

            std::atomic<bool> started { false };
            processor->reconnectPool.addJob ([p = processor.get(), &started] { started = true; p->deviceFinder->findDevice(); });
            MessageThread::pumpUntil ([&] { return started.load(); }, 5000);
            MessageThread::pumpFor (delay);

            const auto start = Clock::now();
            processor.reset();
            destroy.push_back (millisecondsSince (start));
        }

        sva::bench::printSummary (label, sva::bench::summarise (destroy), "ms");
    }

    void benchDestruction()
    {
        const std::vector<int> delays { 20, 60, 150, 300, 500, 700, 900, 1200 };

        {
            // Nothing answers: the exchange sits in its first 1 s wait.
            NetTopology topology;
            if (topology.addSubnet (1))
                benchDestroyDuringSearch ("destroy during the discovery's first wait", topology, {}, delays);
        }
        {
            // A responder that never pauses: the exchange keeps collecting.
            NetTopology topology;
            const auto* peer = topology.addSubnet (1) ? topology.addPeer (1, 2) : nullptr;
            if (peer != nullptr)
            {
                sva::test::TestResponder chatty (topology, *peer, { 0, { "SVA Sollvara:  SVCHATTY01 v2.0" }, 100, true });
                benchDestroyDuringSearch ("destroy while the discovery collects replies", topology, {}, delays);
            }
        }
        {
            // The stored address has no host behind it: the reachability probe waits for up to 5 s.
            NetTopology topology;
            if (topology.addSubnet (1))
                benchDestroyDuringSearch ("destroy during the stored address's probe", topology, "10.77.1.77", delays);
        }
        {
            // A server that accepts the connection and never answers: the HTTP read waits.
            NetTopology topology;
            const auto* peer = topology.addSubnet (1) ? topology.addPeer (1, 2) : nullptr;
            const int silent = peer != nullptr ? topology.openSocketInside (*peer, SOCK_STREAM, 80) : -1;
            if (silent >= 0)
            {
                benchDestroyDuringSearch ("destroy during an unanswered HTTP request", topology, "10.77.1.2", delays);
                close (silent);
            }
        }
    }

    juce::int64 logBytes()
    {
        return MVW::DiagnosticLog::folderFor ("SVA").getChildFile (MVW::DiagnosticLog::fileName()).getSize();
    }

    int discoveriesSeenBy (sva::test::ChildProcess& unit)
    {
        std::string line;
        while (unit.readLine (line, 50)) {}

        int count = 0;
        for (const auto& received : unit.received())
            if (received.find ("\"discovery\"") != std::string::npos)
                ++count;
        return count;
    }

    /** N processors in this process, the unit on the network from the start: the time until each is bound,
        the threads each idle instance adds, then the unit away: discovery datagrams and log bytes. */
    void benchInstances (int numInstances, double awaySeconds)
    {
        NetTopology topology;
        const auto* peer = topology.addSubnet (1) ? topology.addPeer (1, 2) : nullptr;
        auto* unit = peer != nullptr ? topology.startUnit (*peer, SVA_UNIT_EXECUTABLE, { "--serial", "SVBENCH100" }) : nullptr;
        if (unit == nullptr)
        {
            std::fprintf (stderr, "topology: %s\n", topology.lastError().c_str());
            return;
        }

        MessageThread::pumpFor (200);
        const auto threadsBefore = sva::bench::sampleThreads().size();
        const auto countsBefore = MVW::DiscoveryExchange::getCounts();
        const int unitDiscoveriesBefore = discoveriesSeenBy (*unit);

        const auto start = Clock::now();
        std::vector<std::unique_ptr<MVW::PluginProcessor>> processors;
        for (int i = 0; i < numInstances; ++i)
            processors.push_back (std::make_unique<MVW::PluginProcessor>());

        std::vector<double> boundAfter (static_cast<size_t> (numInstances), -1.0);
        MessageThread::pumpUntil ([&]
        {
            bool all = true;
            for (size_t i = 0; i < processors.size(); ++i)
            {
                const auto& state = processors[i]->apvts.state;
                if (boundAfter[i] < 0 && processors[i]->currentIp == "10.77.1.2" && static_cast<bool> (state.getProperty (CONNECTION)))
                    boundAfter[i] = millisecondsSince (start);
                all = all && boundAfter[i] >= 0;
            }
            return all;
        }, 120000);

        std::vector<double> bound;
        for (auto value : boundAfter)
            if (value >= 0)
                bound.push_back (value);

        const auto countsBound = MVW::DiscoveryExchange::getCounts();
        std::printf ("%d instance(s): %zu bound; exchange rounds %lld, datagrams sent %lld, requests at the unit %d\n",
                     numInstances, bound.size(), (long long) (countsBound.rounds - countsBefore.rounds),
                     (long long) (countsBound.datagramsSent - countsBefore.datagramsSent),
                     discoveriesSeenBy (*unit) - unitDiscoveriesBefore);
        sva::bench::printSummary ("  each instance bound after", sva::bench::summarise (bound), "ms");

        // Idle and bound: the threads the instances add, by name, once the shared workers had time to end.
        MessageThread::pumpFor (MVW::ProcessorWorkers::idleEndMs + 2000);
        const auto threads = sva::bench::sampleThreads();
        std::printf ("  threads: %zu before, %zu with the instances idle: %.2f per instance\n", threadsBefore, threads.size(),
                     (double) (threads.size() - threadsBefore) / numInstances);
        std::printf ("%s", sva::bench::threadsByName (threads).c_str());
        std::printf ("  of them the processors' shared workers (\"%s\"): %d\n", MVW::ProcessorWorkers::threadName,
                     MVW::ProcessorWorkers::getNumThreads());

        // Idle CPU: every thread of the process over a few seconds with the unit reporting and nothing changing.
        const auto idleBefore = sva::bench::sampleThreads();
        const auto idleStart = Clock::now();
        MessageThread::pumpFor (5000);
        const auto idleUsage = sva::bench::usageBetween (idleBefore, sva::bench::sampleThreads());
        const auto idleMs = millisecondsSince (idleStart);
        double idleCpuMs = 0, offMessageThreadMs = 0;
        for (const auto& [tid, usage] : idleUsage)
        {
            idleCpuMs += usage.cpuMs;
            if (tid != static_cast<int> (getpid()))
                offMessageThreadMs += usage.cpuMs;
        }
        const auto idlePercent = [&] (double cpuMs) { return cpuMs / idleMs * 100.0 / numInstances; };
        std::printf ("  idle CPU per instance: %.3f %% of a core, %.3f %% of it off the message thread (whose"
                     " figure includes this bench's polling loop)\n", idlePercent (idleCpuMs), idlePercent (offMessageThreadMs));

        // The unit away: what the process sends looking for it, and what it writes into the log.
        unit->stop();
        MessageThread::pumpFor (5000); // the instances notice that it is gone
        const auto countsAway = MVW::DiscoveryExchange::getCounts();
        const auto logAway = logBytes();
        const auto awayStart = Clock::now();
        MessageThread::pumpFor (static_cast<int> (awaySeconds * 1000.0));
        const auto seconds = millisecondsSince (awayStart) / 1000.0;
        const auto countsEnd = MVW::DiscoveryExchange::getCounts();

        std::printf ("  unit away %.0f s: %.2f discovery datagrams/s, %.2f searches/s, log %.0f bytes/hour (%lld bytes in the log)\n",
                     seconds, (double) (countsEnd.datagramsSent - countsAway.datagramsSent) / seconds,
                     (double) (countsEnd.searches - countsAway.searches) / seconds,
                     (double) (logBytes() - logAway) / seconds * 3600.0, (long long) logBytes());

        const auto destroyStart = Clock::now();
        processors.clear();
        std::printf ("  destroying the %d instance(s): %.0f ms\n", numInstances, millisecondsSince (destroyStart));
        std::fflush (stdout);
    }

    void benchManyInstances()
    {
        for (int n : { 1, 8, 32, 64 })
            benchInstances (n, 20.0);
    }
} // namespace

int main (int argc, char** argv)
{
    sva::bench::isolateAndInitialise();

    // "--instances" runs only the many-instances figures.
    if (argc < 2 || juce::String (argv[1]) != "--instances")
    {
        benchDiscoveryTimes();
        benchDestruction();
    }
    benchManyInstances();
    sva::bench::shutdown();
    return 0;
}
