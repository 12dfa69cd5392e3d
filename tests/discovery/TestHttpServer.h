#pragma once

#include "tests/support/NetTopology.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sva::test
{

/** A scripted stand-in for a unit's HTTP server, for answers the simulated unit does not give: each page
    has a list of whole responses (status line, headers and body), handed out in order, the last one
    repeating. A connection closed without a request (a reachability probe) is just counted. Its listening
    socket lives in a peer's network. */
class TestHttpServer
{
public:
    TestHttpServer (NetTopology& topology, const NetTopology::Peer& peer, int port = 80);
    ~TestHttpServer();

    bool ok() const noexcept { return listenFd >= 0; }

    void setResponses (const std::string& page, std::vector<std::string> responses);

    int requestsFor (const std::string& page) const;

    /** A "/dinfo" answer of at least 200 characters naming the device and the serial number. */
    static std::string dinfoPage (const std::string& name, const std::string& serial);

private:
    void run();
    void serve (int connection);

    int listenFd = -1;
    mutable std::mutex lock;
    std::map<std::string, std::vector<std::string>> responses;
    std::map<std::string, int> served;
    std::atomic<bool> stopping { false };
    std::thread worker;
};

} // namespace sva::test
