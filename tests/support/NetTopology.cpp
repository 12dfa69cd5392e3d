/*
 * Builds throwaway network topologies for tests by running the ip tool. Each subnet is a bridge on
 * the host, and each peer is a network namespace joined to a bridge by a veth pair; programs and
 * sockets can be started inside a peer. ChildProcess starts a program with piped standard input
 * and output, hands out its output line by line, and ends it with a quit line, then SIGKILL.
 * Namespace names carry the process ID, so a later run can delete those left by processes that
 * have ended.
 */
#include "tests/support/NetTopology.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace sva::test
{

namespace
{
    // Followed by the pid, a dash and the peer index, e.g. "sva-topo-4242-0"; sweepStaleNamespaces
    // parses the pid back out.
    constexpr const char* namespacePrefix = "sva-topo-";

    long long nowMs()
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        // Monotonic milliseconds: 5 s and 250000000 ns give 5250.
        return static_cast<long long> (now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
} // namespace

//==============================================================================
ChildProcess::~ChildProcess()
{
    stop (500);
}

bool ChildProcess::start (const std::vector<std::string>& argv, std::string& errorText)
{
    if (argv.empty())
    {
        errorText = "no program given";
        return false;
    }

    // A child that has ended must not kill the test with SIGPIPE when a control line is written to it.
    std::signal (SIGPIPE, SIG_IGN);

    int input[2] = { -1, -1 };
    int output[2] = { -1, -1 };
    // Both pipes are close-on-exec; the dup2 actions give the child its own copies on descriptors
    // 0 and 1.
    if (pipe2 (input, O_CLOEXEC) != 0 || pipe2 (output, O_CLOEXEC) != 0)
    {
        errorText = std::string ("pipe2: ") + std::strerror (errno);
        for (int fd : { input[0], input[1], output[0], output[1] })
            if (fd >= 0)
                close (fd);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    // The child gets nothing else of the test's: a plug-in's report socket inherited by a unit would stay
    // bound after the plug-in has closed it and take the datagrams meant for the plug-in's next socket.
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    std::vector<char*> arguments;
    for (const auto& argument : argv)
        arguments.push_back (const_cast<char*> (argument.c_str()));
    arguments.push_back (nullptr);

    // posix_spawn does not search PATH, so argv[0] must be a path; it returns an error number
    // instead of setting errno.
    const int result = posix_spawn (&childPid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // The parent closes the child's ends at once, so the child sees end of file on its input when
    // toChild is closed.
    close (input[0]);
    close (output[1]);

    if (result != 0)
    {
        errorText = std::string ("posix_spawn ") + argv[0] + ": " + std::strerror (result);
        close (input[1]);
        close (output[0]);
        childPid = -1;
        return false;
    }

    toChild = input[1];
    fromChild = output[0];
    return true;
}

bool ChildProcess::running()
{
    if (childPid <= 0)
        return false;

    int status = 0;
    // WNOHANG checks without blocking; once the child is reaped its pid is dropped, so it is never
    // waited for or killed again.
    if (waitpid (childPid, &status, WNOHANG) == childPid)
    {
        childPid = -1;
        return false;
    }
    return true;
}

bool ChildProcess::sendLine (const std::string& line)
{
    if (toChild < 0)
        return false;

    const std::string text = line + "\n";
    // A short write counts as failure; writing to an ended child fails with EPIPE instead of
    // raising SIGPIPE, which start ignores.
    return write (toChild, text.data(), text.size()) == static_cast<ssize_t> (text.size());
}

bool ChildProcess::fillBuffer (int timeoutMs)
{
    if (fromChild < 0)
        return false;

    pollfd entry { fromChild, POLLIN, 0 };
    if (poll (&entry, 1, timeoutMs) <= 0)
        return false;

    char buffer[4096];
    const ssize_t count = read (fromChild, buffer, sizeof (buffer));
    // Zero means the child closed its output; the end is closed so that later calls return false
    // at once.
    if (count <= 0)
    {
        close (fromChild);
        fromChild = -1;
        return false;
    }

    pending.append (buffer, static_cast<size_t> (count));
    return true;
}

bool ChildProcess::readLine (std::string& line, int timeoutMs)
{
    const auto deadline = nowMs() + timeoutMs;

    for (;;)
    {
        // Whole lines are handed out from pending first, so one read holding several lines serves
        // several calls; each line, without its newline, is also kept in lines for
        // waitForLineContaining.
        if (const auto end = pending.find ('\n'); end != std::string::npos)
        {
            line = pending.substr (0, end);
            pending.erase (0, end + 1);
            lines.push_back (line);
            return true;
        }

        const auto remaining = deadline - nowMs();
        if (remaining <= 0 || ! fillBuffer (static_cast<int> (remaining)))
            return false;
    }
}

void ChildProcess::stop (int graceMs)
{
    if (childPid > 0)
    {
        // Closing the input right after the quit line also gives the child end of file on standard
        // input.
        sendLine ("quit");
        if (toChild >= 0)
            close (toChild);
        toChild = -1;

        const auto deadline = nowMs() + graceMs;
        while (running() && nowMs() < deadline)
            usleep (10000);

        if (childPid > 0)
        {
            kill (childPid, SIGKILL);
            int status = 0;
            waitpid (childPid, &status, 0);
            childPid = -1;
        }
    }

    for (int* fd : { &toChild, &fromChild })
        if (*fd >= 0)
        {
            close (*fd);
            *fd = -1;
        }
}

//==============================================================================
NetTopology::NetTopology()
    : prefix (std::string (namespacePrefix) + std::to_string (getpid()) + "-")
{
    sweepStaleNamespaces();
}

NetTopology::~NetTopology()
{
    // Children stop in reverse start order, before the namespaces they run in are deleted.
    for (auto it = processes.rbegin(); it != processes.rend(); ++it)
        (*it)->stop (500);
    processes.clear();

    // The host's end of each pair goes first, which removes the pair at once. Deleting a namespace would
    // also destroy the end inside it, but the kernel does that later, and a topology built right after this
    // one (the next test) would find the host's end still there under the same name.
    for (const auto& peer : peers)
    {
        // interfaceName is "svp" plus the index, so substr(3) yields the index and "svh" plus it
        // names the host end, e.g. svp2 and svh2.
        run ("ip link del svh" + peer->interfaceName.substr (3));
        run ("ip netns del " + peer->netns);
    }

    for (int subnet : subnets)
        run ("ip link del svb" + std::to_string (subnet));
}

bool NetTopology::run (const std::string& command)
{
    // Every command gets a hard time limit, so a wedged tool cannot hang a test.
    const std::string line = "timeout 20 " + command + " 2>&1";
    FILE* pipe = popen (line.c_str(), "r");
    if (pipe == nullptr)
    {
        error = "popen failed for: " + command;
        return false;
    }

    std::string output;
    char buffer[256];
    while (fgets (buffer, sizeof (buffer), pipe) != nullptr)
        output += buffer;

    // pclose returns the wait status; any nonzero value, including an expired timeout, counts as
    // failure.
    const int status = pclose (pipe);
    if (status != 0)
    {
        error = command + " -> " + output;
        return false;
    }
    return true;
}

bool NetTopology::addSubnet (int subnet, int prefixLength)
{
    const auto bridge = "svb" + std::to_string (subnet);
    // No spanning tree and no forwarding delay: the bridge forwards as soon as a port is up.
    if (! run ("ip link add " + bridge + " type bridge forward_delay 0 stp_state 0"))
        return false;
    // Recorded as soon as the bridge exists, so the destructor deletes it even if the address or
    // up step fails.
    subnets.push_back (subnet);

    return run ("ip addr add " + hostAddress (subnet) + "/" + std::to_string (prefixLength) + " dev " + bridge)
        && run ("ip link set " + bridge + " up");
}

bool NetTopology::removeSubnet (int subnet)
{
    // Only a subnet added here is deleted; an unknown one returns false without running anything.
    for (auto it = subnets.begin(); it != subnets.end(); ++it)
        if (*it == subnet)
        {
            subnets.erase (it);
            return run ("ip link del svb" + std::to_string (subnet));
        }
    return false;
}

const NetTopology::Peer* NetTopology::addPeer (int subnet, int host)
{
    // Indexes come from a counter and are never reused, so names stay unique within this topology
    // even after failures.
    const int index = nextPeer++;
    auto peer = std::make_unique<Peer>();
    peer->netns = prefix + std::to_string (index);
    peer->interfaceName = "svp" + std::to_string (index);
    peer->address = peerAddress (subnet, host);
    peer->subnet = subnet;

    if (! run ("ip netns add " + peer->netns))
        return nullptr;

    // Registered at once, so that the destructor removes it whatever fails below.
    peers.push_back (std::move (peer));
    const Peer& p = *peers.back();
    const auto hostEnd = "svh" + std::to_string (index);
    const auto bridge = "svb" + std::to_string (subnet);
    const auto inPeer = "ip -n " + p.netns + " ";

    // The peer end must be moved into the namespace before it can be configured there, and the
    // host end must join the bridge; the first failing step stops the chain and null is returned.
    const bool ok = run ("ip link add " + hostEnd + " type veth peer name " + p.interfaceName)
                 && run ("ip link set " + p.interfaceName + " netns " + p.netns)
                 && run ("ip link set " + hostEnd + " master " + bridge)
                 && run ("ip link set " + hostEnd + " up")
                 && run (inPeer + "link set lo up")
                 && run (inPeer + "addr add " + p.address + "/24 dev " + p.interfaceName)
                 && run (inPeer + "link set " + p.interfaceName + " up");

    return ok ? &p : nullptr;
}

bool NetTopology::addPeerAddress (const Peer& peer, int host)
{
    return run ("ip -n " + peer.netns + " addr add " + peerAddress (peer.subnet, host) + "/24 dev " + peer.interfaceName);
}

ChildProcess* NetTopology::startProcess (const Peer& peer, const std::vector<std::string>& argv)
{
    // ip netns exec runs the program inside the peer's namespace, so it sees only the peer's
    // network.
    std::vector<std::string> command { "/usr/sbin/ip", "netns", "exec", peer.netns };
    command.insert (command.end(), argv.begin(), argv.end());

    auto child = std::make_unique<ChildProcess>();
    if (! child->start (command, error))
        return nullptr;

    processes.push_back (std::move (child));
    return processes.back().get();
}

bool NetTopology::runInside (const Peer& peer, const std::function<void()>& function)
{
    bool entered = false;

    // setns changes the namespace of the calling thread only, so a short-lived thread does the work.
    std::thread worker ([&]
    {
        // ip netns add creates the file /run/netns/<name> that setns needs.
        const int fd = open (("/run/netns/" + peer.netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;

        entered = setns (fd, CLONE_NEWNET) == 0;
        close (fd);

        if (entered)
            function();
    });
    worker.join();

    if (! entered)
        error = "could not enter " + peer.netns;
    return entered;
}

int NetTopology::openSocketInside (const Peer& peer, int type, int port)
{
    int result = -1;

    // A socket keeps the namespace it was created in, so it stays bound inside the peer after the
    // thread ends; the caller owns the descriptor.
    runInside (peer, [&]
    {
        const int fd = socket (AF_INET, type | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;

        const int on = 1;
        setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));

        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons (static_cast<uint16_t> (port));
        local.sin_addr.s_addr = htonl (INADDR_ANY);

        const bool ok = bind (fd, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) == 0
                     && (type != SOCK_STREAM || listen (fd, 16) == 0);
        if (ok)
            result = fd;
        else
            close (fd);
    });

    if (result < 0)
        error = "could not open a socket on port " + std::to_string (port) + " in " + peer.netns;
    return result;
}

void NetTopology::sweepStaleNamespaces()
{
    DIR* folder = opendir ("/run/netns");
    if (folder == nullptr)
        return;

    std::vector<std::string> stale;
    const std::string prefixText (namespacePrefix);

    while (const dirent* entry = readdir (folder))
    {
        const std::string name (entry->d_name);
        if (name.compare (0, prefixText.size(), prefixText) != 0)
            continue;

        // strtol stops at the dash after the pid: "sva-topo-4242-0" gives 4242.
        const long pid = std::strtol (name.c_str() + prefixText.size(), nullptr, 10);
        // Signal 0 only checks whether the process exists; ESRCH means it has ended, so namespaces
        // of running processes, this one included, are kept.
        if (pid > 0 && kill (static_cast<pid_t> (pid), 0) != 0 && errno == ESRCH)
            stale.push_back (name);
    }
    closedir (folder);

    for (const auto& name : stale)
        std::system (("timeout 20 ip netns del " + name + " >/dev/null 2>&1").c_str());
}

} // namespace sva::test
