// What N instances of one process cost a unit that stops reporting, and how fast they all follow it back.
//   1. N = 1, 8, 32 instances bound to a unit that then falls silent (it still answers HTTP): the requests a
//      second the unit sees, over the whole silence and over its last half (the backed-off rate).
//   2. 32 instances, the unit away for a while (its link down), then back at a NEW address: the time until
//      every instance follows it there with reports arriving, and the log bytes written while it was away,
//      scaled to an hour.
// Figures only. Usage: bench_unit_link [silent seconds (30)] [away seconds (60)].
#include "bench/BenchSupport.h"
#include "modules/logging/DiagnosticLog.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "bench/BenchUnit.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using sva::test::MessageThread;

namespace
{
    using Instances = std::vector<std::unique_ptr<MVW::PluginProcessor>>;

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    bool followsAt (MVW::PluginProcessor& processor, const std::string& address)
    {
        const auto& state = processor.apvts.state;
        return processor.currentIp == juce::String (address) && state.getProperty (DEVICE_IP).toString() == juce::String (address)
            && processor.udpReceiver->getListeningPort() > 0
            && static_cast<bool> (state.getProperty (UDP_CONNECTED, false)) && static_cast<bool> (state.getProperty (CONNECTION));
    }

    bool allFollow (Instances& instances, const std::string& address)
    {
        for (auto& instance : instances)
            if (! followsAt (*instance, address))
                return false;
        return true;
    }

    /** Pumps for this long, noting when the unit's output shows each request (HTTP or an empty probe). */
    std::vector<double> requestTimes (sva::test::ChildProcess& unit, int ms)
    {
        std::string line;
        while (unit.readLine (line, 1)) {}
        auto next = unit.received().size();
        const auto start = nowMs();
        std::vector<double> times;
        MessageThread::pumpUntil ([&]
        {
            while (unit.readLine (line, 1)) {}
            for (; next < unit.received().size(); ++next)
            {
                const auto& text = unit.received()[next];
                if (text.find ("\"event\":\"http\"") != std::string::npos || text.find ("\"event\":\"probe\"") != std::string::npos)
                {
                    times.push_back (nowMs() - start);
                    if (std::getenv ("SVA_BENCH_VERBOSE") != nullptr)
                        std::printf ("  %8.0f ms %s\n", times.back(), text.c_str());
                }
            }
            return false;
        }, ms);
        return times;
    }

    std::int64_t logBytes()
    {
        std::int64_t total = 0;
        for (const auto& file : MVW::DiagnosticLog::folderFor ("SVA").findChildFiles (juce::File::findFiles, false, "*.txt"))
            total += file.getSize();
        return total;
    }

    bool moveAddress (sva::test::NetTopology& topology, const sva::test::NetTopology::Peer& peer, const std::string& from,
                      const std::string& to)
    {
        return topology.run ("ip -n " + peer.netns + " addr del " + from + "/24 dev " + peer.interfaceName
                             + " && ip -n " + peer.netns + " addr add " + to + "/24 dev " + peer.interfaceName);
    }
} // namespace

int main (int argc, char** argv)
{
    const int silentSeconds = argc > 1 ? std::max (8, std::atoi (argv[1])) : 30;
    const int awaySeconds = argc > 2 ? std::max (1, std::atoi (argv[2])) : 60;
    sva::bench::isolateAndInitialise();
    int failures = 0;
    {
        sva::test::NetTopology topology;
        const auto started = sva::bench::startReportingUnit (topology, SVA_UNIT_EXECUTABLE, "SVLINKBN01");
        if (started.unit == nullptr)
            return 1;
        const auto* peer = started.peer;
        auto* unit = started.unit;

        std::string address = peer->address;
        for (const int count : { 1, 8, 32 })
        {
            Instances instances;
            for (int i = 0; i < count; ++i)
                instances.push_back (std::make_unique<MVW::PluginProcessor>());

            const auto start = nowMs();
            if (! MessageThread::pumpUntil ([&] { return allFollow (instances, address); }, 120000))
            {
                std::fprintf (stderr, "%d instances: not all bound\n", count);
                ++failures;
                continue;
            }
            std::printf ("%2d instances: all bound and hearing reports after %8.0f ms\n", count, nowMs() - start);

            unit->sendLine ("silent");
            const auto times = requestTimes (*unit, silentSeconds * 1000);
            unit->sendLine ("resume");

            int lateHalf = 0;
            for (const auto t : times)
                lateHalf += t >= silentSeconds * 500.0 ? 1 : 0;
            std::printf ("%2d instances, silent unit: %3d requests in %d s (%.2f/s); last %d s: %.2f/s\n", count,
                         static_cast<int> (times.size()), silentSeconds, times.size() / (double) silentSeconds,
                         silentSeconds / 2, lateHalf / (silentSeconds / 2.0));

            if (count != 32)
                continue;

            // The unit goes away, and comes back at a new address.
            MessageThread::pumpUntil ([&] { return allFollow (instances, address); }, 10000);
            // The log's first lines tell that the unit went; from then on only changes should be written.
            const auto logBefore = logBytes();
            topology.run ("ip -n " + peer->netns + " link set " + peer->interfaceName + " down");
            const int settleSeconds = std::min (20, awaySeconds / 2);
            MessageThread::pumpFor (settleSeconds * 1000);
            const auto logSettled = logBytes();
            MessageThread::pumpFor ((awaySeconds - settleSeconds) * 1000);
            const auto logWhileAway = logBytes() - logBefore;
            const auto logSteady = logBytes() - logSettled;
            if (std::getenv ("SVA_BENCH_VERBOSE") != nullptr)
                for (const auto& file : MVW::DiagnosticLog::folderFor ("SVA").findChildFiles (juce::File::findFiles, false, "*.txt"))
                    std::printf ("%s\n", file.loadFileAsString().getLastCharacters (3000).toRawUTF8());

            const auto next = sva::test::NetTopology::peerAddress (1, 40);
            if (! moveAddress (topology, *peer, address, next)
                || ! topology.run ("ip -n " + peer->netns + " link set " + peer->interfaceName + " up"))
            {
                std::fprintf (stderr, "cannot move the unit: %s\n", topology.lastError().c_str());
                ++failures;
                continue;
            }
            address = next;

            const auto back = nowMs();
            const bool followed = MessageThread::pumpUntil ([&] { return allFollow (instances, address); }, 60000);
            std::printf ("32 instances, unit back at a new address after %d s away: %s %8.0f ms\n", awaySeconds,
                         followed ? "all followed it after" : "NOT all followed it within", nowMs() - back);
            std::printf ("32 instances, log while the unit was away: %lld bytes in %d s; after its first %d s %lld bytes"
                         " (%.0f bytes an hour)\n", static_cast<long long> (logWhileAway), awaySeconds, settleSeconds,
                         static_cast<long long> (logSteady), logSteady * 3600.0 / std::max (1, awaySeconds - settleSeconds));
            failures += followed ? 0 : 1;
        }
    }
    sva::bench::shutdown();
    return failures == 0 ? 0 : 1;
}
