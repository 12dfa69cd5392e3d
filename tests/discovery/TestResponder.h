#pragma once

#include "tests/support/NetTopology.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace sva::test
{

/** A stand-in for a unit's discovery side with behaviour the simulated unit does not have: it answers the
    discovery datagram after a delay, with several datagrams, with foreign text, or with a stream that never
    pauses. Its socket lives in a peer's network (bound to port 4029 on every address there). */
class TestResponder
{
public:
    struct Script
    {
        int delayMs = 0;                  // before the first reply
        std::vector<std::string> replies; // sent in order, gapMs apart
        int gapMs = 50;
        bool streamForever = false;       // after the replies, repeat the last one every gapMs until stopped
    };

    TestResponder (NetTopology& topology, const NetTopology::Peer& peer, Script script);
    ~TestResponder();

    bool ok() const noexcept { return socketFd >= 0; }

    /** How many discovery datagrams have arrived so far. */
    int requestsSeen() const noexcept { return requests.load(); }

    void stop();

private:
    void run();

    Script script;
    int socketFd = -1;
    std::atomic<bool> stopping { false };
    std::atomic<int> requests { 0 };
    std::thread worker;
};

} // namespace sva::test
