// How long the host's message thread is held, and how long destroying the plug-in takes, while a unit
// answers late or not at all; and how long building and destroying a processor takes on a host's own thread.
// Figures only.
#include "bench/BenchSupport.h"
#include "bench/MessageThreadWatch.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/connection/StallingServer.h"
#include "tests/support/MessageThread.h"
#include "tests/support/NetTopology.h"

#include <sys/socket.h>

#include <cstdio>
#include <future>
#include <map>

using sva::test::MessageThread;
using sva::test::NetTopology;

namespace
{
    using sva::bench::MessageThreadWatch;
    using sva::bench::nowMs;

    double timeToRun (const std::function<void()>& call)
    {
        const auto start = nowMs();
        call();
        return nowMs() - start;
    }

    /** One unit at 10.77.1.2 with a processor bound to it and its reports flowing. */
    struct BoundUnit
    {
        BoundUnit()
        {
            peer = topology.addSubnet (1) ? topology.addPeer (1, 2) : nullptr;
            unit = peer != nullptr ? topology.startUnit (*peer, SVA_UNIT_EXECUTABLE,
                                                         { "--bind", "10.77.1.2", "--serial", "SVBENCH001",
                                                           "--report-interval-ms", "100" })
                                   : nullptr;
            processor = std::make_unique<MVW::PluginProcessor>();
            auto& state = processor->apvts.state;
            bound = unit != nullptr && MessageThread::pumpUntil ([&] {
                return processor->currentIp == "10.77.1.2" && ! static_cast<bool> (state.getProperty (PLUGIN_INIT));
            }, 30000);
            if (! bound)
                std::fprintf (stderr, "no unit bound: %s\n", topology.lastError().c_str());
        }

        bool cutLink()
        {
            return topology.run ("ip netns exec " + peer->netns + " ip link set " + peer->interfaceName + " down");
        }

        NetTopology topology;
        const NetTopology::Peer* peer = nullptr;
        sva::test::ChildProcess* unit = nullptr;
        std::unique_ptr<MVW::PluginProcessor> processor;
        bool bound = false;
    };

    juce::MemoryBlock stateNaming (const juce::String& serial)
    {
        MVW::PluginProcessor source;
        for (auto* parameter : source.getParameters())
            parameter->setValueNotifyingHost (0.25f);
        source.apvts.state.setProperty (SERIAL, serial, nullptr);
        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }

    struct Figures { std::vector<double> blocked, destroyed; };

    /** Runs a scenario on a freshly bound unit: prepare() sets the scene (not measured: taking a link down
        runs a shell command), start() sets it off, the message loop then runs for settleMs while the longest
        block is measured, and the processor is destroyed at the end, just after start() ran again. */
    void runBound (Figures& figures, bool cutLinkFirst, const std::function<void (BoundUnit&)>& start, int settleMs)
    {
        BoundUnit setup;
        if (! setup.bound)
            return;

        if (cutLinkFirst && ! setup.cutLink())
            std::fprintf (stderr, "cannot take the link down: %s\n", setup.topology.lastError().c_str());

        MessageThreadWatch watch;
        MessageThread::pumpFor (50);
        watch.reset();
        start (setup);
        MessageThread::pumpFor (settleMs);
        figures.blocked.push_back (watch.longestGapMs);

        // Destroyed while the last of the network waits may still run.
        start (setup);
        MessageThread::pumpFor (100);
        figures.destroyed.push_back (timeToRun ([&] { setup.processor.reset(); }));
        MessageThread::pumpFor (20);
    }

    void print (const char* what, const Figures& figures)
    {
        const std::string blocked = std::string ("longest block: ") + what;
        const std::string destroyed = std::string ("destroy during: ") + what;
        sva::bench::printSummary (blocked.c_str(), sva::bench::summarise (figures.blocked), "ms");
        if (! figures.destroyed.empty())
            sva::bench::printSummary (destroyed.c_str(), sva::bench::summarise (figures.destroyed), "ms");
    }
} // namespace

int main()
{
    sva::bench::isolateAndInitialise();
    {
        constexpr int rounds = 5;
        std::map<std::string, Figures> results;
        const auto saved = stateNaming ("SVBENCH001");

        for (int round = 0; round < rounds; ++round)
        {
            // No instance at all: the framework's own message loop and this machine's scheduling.
            {
                MessageThreadWatch watch;
                MessageThread::pumpFor (50);
                watch.reset();
                MessageThread::pumpFor (5000);
                results["baseline, no instance"].blocked.push_back (watch.longestGapMs);
            }

            // Nothing happens: what the message loop of a bound instance looks like on this machine.
            runBound (results["baseline, bound and idle"], false, [] (BoundUnit&) {}, 5000);

            // A project reloaded just after the unit dropped off.
            runBound (results["restore, bound unit silent"], true, [&] (BoundUnit& setup)
            {
                setup.processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            }, 7000);

            // A reconnect result whose unit vanished between the search and the result.
            runBound (results["reconnect result, unit vanished"], true, [&] (BoundUnit& setup)
            {
                setup.processor->applyReconnectResult ({ "10.77.1.2", "SVBENCH001", 5005 });
            }, 7000);

            // "Change Device" to an address where nothing answers (what the editor calls).
            runBound (results["choose a silent address"], false, [&] (BoundUnit& setup)
            {
                setup.processor->connectTo ("10.77.1.99", [] (bool) {});
            }, 5000);
        }

        for (int round = 0; round < 3; ++round)
        {
            // The unit's link goes down: heartbeat timeout, probes, search.
            runBound (results["unit link goes down"], true, [] (BoundUnit&) {}, 14000);
        }

        std::vector<double> destroyDuringPortQuery;
        for (int round = 0; round < rounds; ++round)
        {
            NetTopology topology;
            const auto* peer = topology.addSubnet (1) ? topology.addPeer (1, 5) : nullptr;
            if (peer == nullptr)
                break;

            auto processor = std::make_unique<MVW::PluginProcessor>();
            sva::test::StallingServer server (topology.openSocketInside (*peer, SOCK_STREAM, processor->tcpIp->getHttpPort()), 500);
            auto* finder = processor->deviceFinder.get();
            // One query holds the finder's turn while the answer trickles in; a reconnect job's waits for it.
            processor->networkTasks.addJob ([finder] { finder->queryDevicePort ("10.77.1.5"); });
            MessageThread::pumpUntil ([&] { return server.accepted() >= 1; }, 5000);
            processor->reconnectPool.addJob ([finder] { finder->queryDevicePort ("10.77.1.5"); });
            MessageThread::pumpFor (200);
            destroyDuringPortQuery.push_back (timeToRun ([&] { processor.reset(); }));
            MessageThread::pumpFor (20);
        }

        // Built and destroyed on a host's own thread while the message loop runs (Linux VST3 hosts).
        std::vector<double> built, destroyed;
        for (int round = 0; round < 30; ++round)
        {
            std::unique_ptr<MVW::PluginProcessor> processor;
            double took = 0;
            auto building = std::async (std::launch::async, [&] { took = timeToRun ([&] { processor = std::make_unique<MVW::PluginProcessor>(); }); });
            MessageThread::pumpUntil ([&] { return building.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 30000);
            building.get();
            built.push_back (took);

            MessageThread::pumpFor (20);
            auto destroying = std::async (std::launch::async, [&] { took = timeToRun ([&] { processor.reset(); }); });
            MessageThread::pumpUntil ([&] { return destroying.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 30000);
            destroying.get();
            destroyed.push_back (took);
        }

        for (const auto& [what, figures] : results)
            print (what.c_str(), figures);
        sva::bench::printSummary ("destroy during: port query hangs", sva::bench::summarise (destroyDuringPortQuery), "ms");
        sva::bench::printSummary ("build off the message thread", sva::bench::summarise (built), "ms");
        sva::bench::printSummary ("destroy off the message thread", sva::bench::summarise (destroyed), "ms");
    }
    sva::bench::shutdown();
    return 0;
}
