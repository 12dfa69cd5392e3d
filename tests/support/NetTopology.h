#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sva::test
{

/** A child process with pipes on its stdin and stdout: control lines go in, event lines come out. Stopped
    (a "quit" line, then SIGKILL after a grace time) and reaped when destroyed. */
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    /** Starts argv[0] (a path) with the arguments; false with a reason when that fails. */
    bool start (const std::vector<std::string>& argv, std::string& error);

    bool running();
    pid_t pid() const noexcept { return childPid; }

    /** Writes one line (a newline is appended) to the child's stdin. */
    bool sendLine (const std::string& line);

    /** The next line from the child's stdout, waiting at most timeoutMs. */
    bool readLine (std::string& line, int timeoutMs);

    /** Reads lines until one contains the text; every line read stays in received(). */
    bool waitForLineContaining (const std::string& text, int timeoutMs, std::string* found = nullptr);

    const std::vector<std::string>& received() const noexcept { return lines; }

    /** Sends "quit", closes stdin, waits up to graceMs for the child to end, then kills it. */
    void stop (int graceMs = 1000);

private:
    friend class NetTopology; // on Windows it names the child the topology agent started

    bool fillBuffer (int timeoutMs);

    pid_t childPid = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string pending;
    std::vector<std::string> lines;
};

/** Test networks for one test process, built from inside the process's private network namespace.

    Each subnet 10.77.S.0/P is a bridge "svbS" in the test's namespace carrying the host address 10.77.S.1.
    Each peer is a namespace of its own ("sva-topo-<pid>-<n>", so names never clash between test processes)
    joined to a subnet's bridge by a veth pair; its end of the pair carries 10.77.S.H. Processes run inside a
    peer through "ip netns exec", and test code can run inside one on a thread of its own (runInside), which
    is how a test makes sockets that live in the peer's network.

    The destructor stops every process and deletes every namespace, bridge and veth pair, also when a test
    has failed half-way; namespaces left behind by a crashed test process are swept when the next topology
    is built. Every command is bounded in time. */
class NetTopology
{
public:
    struct Peer
    {
        std::string netns;         // the namespace's name for "ip netns"
        std::string interfaceName; // the peer's end of the veth pair, inside the namespace
        std::string address;       // its first address, dotted
        int subnet = 0;
    };

    NetTopology();
    ~NetTopology();

    NetTopology (const NetTopology&) = delete;
    NetTopology& operator= (const NetTopology&) = delete;

    /** Adds the bridge of subnet 10.77.subnet.0/prefixLength with the host address 10.77.subnet.1. */
    bool addSubnet (int subnet, int prefixLength = 24);

    /** Adds a peer namespace on a subnet (added first) with the address 10.77.subnet.host; nullptr on failure. */
    const Peer* addPeer (int subnet, int host);

    /** Gives a peer one more address on its interface, e.g. for a second unit in the same namespace. */
    bool addPeerAddress (const Peer& peer, int host);

    /** Starts a program inside a peer; the topology owns it. nullptr on failure. */
    ChildProcess* startProcess (const Peer& peer, const std::vector<std::string>& argv);

    /** Starts the simulated unit (its path, then its options) inside a peer and waits for its "ready" line.
        The wait ends as soon as the line comes; its limit leaves room for a sanitizer's runtime, which takes
        seconds to start a program on a loaded machine (5.5 s under ThreadSanitizer beside busy builds, where a
        plain build's unit is ready in half a second). */
    ChildProcess* startUnit (const Peer& peer, const std::string& unitPath, const std::vector<std::string>& options,
                             int readyTimeoutMs = 30000);

    /** Runs the function on a thread that has entered the peer's network namespace. Sockets it creates
        belong to the peer's network and may be used from any thread afterwards. */
    bool runInside (const Peer& peer, const std::function<void()>& function);

    /** Makes a socket inside a peer's network, bound to the port on every address there: a datagram socket
        (SOCK_DGRAM), or a listening stream socket (SOCK_STREAM). Returns the descriptor, or -1. */
    int openSocketInside (const Peer& peer, int type, int port);

    /** Removes a subnet's bridge (with its host address) while the topology lives. */
    bool removeSubnet (int subnet);

    static std::string hostAddress (int subnet) { return "10.77." + std::to_string (subnet) + ".1"; }
    static std::string peerAddress (int subnet, int host) { return "10.77." + std::to_string (subnet) + "." + std::to_string (host); }

    const std::string& lastError() const noexcept { return error; }

    /** Runs a shell command with a time limit; its output lands in lastError() when it fails. */
    bool run (const std::string& command);

private:
    static void sweepStaleNamespaces();

    std::string prefix;
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<int> subnets;
    std::vector<std::unique_ptr<ChildProcess>> processes;
    std::string error;
    int nextPeer = 0;
};

#if defined (_WIN32)
/** On Windows a topology is built by sva-topology-agent, a Linux program that scripts/windows-test.sh starts
    beside Wine in the same private namespace (tests/support/TopologyAgent.cpp). False when no agent is named. */
bool topologyAgentAvailable();

/** The Linux simulated unit the agent starts in a peer (SVA_UNIT, set by scripts/windows-test.sh). */
std::string simulatedUnitPath();
#endif

} // namespace sva::test
