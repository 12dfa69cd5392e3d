// How long the connection road takes: a unit appearing until its first report is applied, its last report
// until "Heartbeat timeout", its return until bound again, and the longest time the message thread is
// blocked while the unit is lost. Figures only.
#include "bench/BenchSupport.h"
#include "bench/MessageThreadWatch.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "tests/support/NetTopology.h"

#include <cstdio>

using sva::test::MessageThread;

namespace
{
    using sva::bench::MessageThreadWatch;
    using sva::bench::nowMs;

    /** Waits for the condition; returns the time it took, or -1 when it did not happen within the limit. */
    double timeUntil (const std::function<bool()>& condition, int limitMs)
    {
        const auto start = nowMs();
        return MessageThread::pumpUntil (condition, limitMs) ? nowMs() - start : -1.0;
    }

    std::vector<std::string> unitOptions (const char* reportPort)
    {
        return { "--bind", "10.77.1.2", "--serial", "SVBENCH001", "--report-interval-ms", "100", "--report-port", reportPort };
    }
} // namespace

int main()
{
    sva::bench::isolateAndInitialise();
    {
        std::vector<double> appear, heartbeat, rebind, blocked;

        for (int round = 0; round < 3; ++round)
        {
            sva::test::NetTopology topology;
            const auto* peer = topology.addSubnet (1) ? topology.addPeer (1, 2) : nullptr;
            if (peer == nullptr)
            {
                std::fprintf (stderr, "cannot build the test network: %s\n", topology.lastError().c_str());
                return 1;
            }

            MVW::PluginProcessor processor;
            auto& state = processor.apvts.state;
            MessageThreadWatch watch;

            // A unit appears on the network: until its first report has been applied whole.
            auto start = nowMs();
            auto* unit = topology.startUnit (*peer, SVA_UNIT_EXECUTABLE, unitOptions ("5301"));
            if (unit != nullptr && MessageThread::pumpUntil ([&] { return processor.currentIp.isNotEmpty()
                                                                       && ! static_cast<bool> (state.getProperty (PLUGIN_INIT)); }, 30000))
                appear.push_back (nowMs() - start);

            // It falls silent: from its last report to the heartbeat timeout.
            unit->sendLine ("silent");
            start = nowMs();
            const auto timeout = timeUntil ([&] { return state.getProperty (UDP_CONNECTION_REASON).toString() == "Heartbeat timeout"; }, 10000);
            if (timeout >= 0)
                heartbeat.push_back (timeout);

            // It goes away: the plug-in notices and searches; the message thread must stay free meanwhile.
            unit->stop();
            watch.reset();
            timeUntil ([&] { return processor.currentIp.isEmpty(); }, 30000);
            MessageThread::pumpFor (2000);
            blocked.push_back (watch.longestGapMs);

            // It comes back, on another report port.
            start = nowMs();
            if (topology.startUnit (*peer, SVA_UNIT_EXECUTABLE, unitOptions ("5302")) == nullptr)
                std::fprintf (stderr, "the unit did not start again: %s\n", topology.lastError().c_str());
            else
            {
                const auto back = timeUntil ([&] { return processor.currentIp.isNotEmpty()
                                                       && static_cast<int> (state.getProperty (DEVICE_PORT)) == 5302; }, 40000);
                if (back >= 0)
                    rebind.push_back (back);
                else
                    std::fprintf (stderr, "not bound again: ip '%s' port %d\n", processor.currentIp.toRawUTF8(),
                                  static_cast<int> (state.getProperty (DEVICE_PORT)));
            }
        }

        sva::bench::printSummary ("unit appears -> first report applied", sva::bench::summarise (appear), "ms");
        sva::bench::printSummary ("last report -> \"Heartbeat timeout\" (floor 3000)", sva::bench::summarise (heartbeat), "ms");
        sva::bench::printSummary ("unit returns -> bound again", sva::bench::summarise (rebind), "ms");
        sva::bench::printSummary ("longest message-thread block during a unit loss", sva::bench::summarise (blocked), "ms");
    }
    sva::bench::shutdown();
    return 0;
}
