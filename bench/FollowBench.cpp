// How long an instance takes to follow its unit to a new address: from the moment the unit's namespace
// swaps its address (as a new lease would) until the instance is bound there with its report port held and
// reports arriving again. Also counts the moments the link was shown live without a report socket.
// Figures only. Usage: bench_follow [moves] (default 10).
#include "bench/BenchSupport.h"
#include "bench/MessageThreadWatch.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "bench/BenchUnit.h"

#include <cstdio>
#include <cstdlib>

using sva::test::MessageThread;

namespace
{
    bool followsAt (MVW::PluginProcessor& processor, const std::string& address)
    {
        const auto& state = processor.apvts.state;
        return processor.currentIp == juce::String (address) && state.getProperty (DEVICE_IP).toString() == juce::String (address)
            && processor.udpReceiver->getListeningPort() > 0
            && static_cast<bool> (state.getProperty (UDP_CONNECTED, false)) && static_cast<bool> (state.getProperty (CONNECTION));
    }

    bool claimsWithoutSocket (MVW::PluginProcessor& processor)
    {
        const auto& state = processor.apvts.state;
        return static_cast<bool> (state.getProperty (UDP_CONNECTED, false)) && static_cast<bool> (state.getProperty (CONNECTION))
            && (processor.udpReceiver->getListeningPort() == 0 || static_cast<int> (state.getProperty (DEVICE_PORT)) < 1);
    }
} // namespace

int main (int argc, char** argv)
{
    const int moves = argc > 1 ? std::max (1, std::atoi (argv[1])) : 10;
    sva::bench::isolateAndInitialise();
    {
        sva::test::NetTopology topology;
        const auto started = sva::bench::startReportingUnit (topology, SVA_UNIT_EXECUTABLE, "SVFOLLOW01");
        if (started.unit == nullptr)
            return 1;
        const auto* peer = started.peer;

        MVW::PluginProcessor processor;
        std::string address = peer->address;
        if (! MessageThread::pumpUntil ([&] { return followsAt (processor, address); }, 30000))
        {
            std::fprintf (stderr, "never bound at %s\n", address.c_str());
            return 1;
        }

        std::vector<double> follow;
        int notFollowed = 0, claims = 0;
        for (int move = 0; move < moves; ++move)
        {
            const auto next = sva::test::NetTopology::peerAddress (1, 20 + move % 200);
            if (! topology.run ("ip -n " + peer->netns + " addr del " + address + "/24 dev " + peer->interfaceName
                                + " && ip -n " + peer->netns + " addr add " + next + "/24 dev " + peer->interfaceName))
            {
                std::fprintf (stderr, "cannot move the unit: %s\n", topology.lastError().c_str());
                break;
            }

            const auto start = sva::bench::nowMs();
            address = next;
            bool claimed = false;
            if (MessageThread::pumpUntil ([&] { claimed = claimed || claimsWithoutSocket (processor); return followsAt (processor, address); }, 30000))
                follow.push_back (sva::bench::nowMs() - start);
            else
                ++notFollowed;
            claims += claimed ? 1 : 0;

            // Settled for a while before the next move, watching for anything stale undoing it.
            MessageThread::pumpUntil ([&] { claimed = claimsWithoutSocket (processor); return claimed; }, 3000);
            claims += claimed ? 1 : 0;
        }

        std::printf ("address moves: %d, followed: %zu, not followed within 30 s: %d, shown live without a socket: %d\n",
                     moves, follow.size(), notFollowed, claims);
        sva::bench::printSummary ("time to follow a new address", sva::bench::summarise (follow), "ms");
    }
    sva::bench::shutdown();
    return 0;
}
