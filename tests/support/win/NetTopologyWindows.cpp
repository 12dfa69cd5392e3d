// The Windows side of NetTopology and ChildProcess: a Windows test program under Wine cannot make network
// namespaces, veth pairs or Linux child processes itself, so it asks sva-topology-agent (a Linux program that
// scripts/windows-test.sh starts inside the same private namespace as Wine) to do it, over 127.0.0.1.
// A topology is one connection to the agent: when the connection ends, the agent removes the topology.
#include "tests/support/NetTopology.h"
#include "tests/support/TopologyProtocol.h"

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>

namespace sva::test
{

namespace
{
    namespace protocol = topology_protocol;

    /** The one connection to the agent; a process holds at most one topology at a time. */
    class AgentLink
    {
    public:
        // One shared link for the whole process: every NetTopology and ChildProcess goes through
        // this function-local static, which is built on first use and holds a single socket.
        static AgentLink& instance()
        {
            static AgentLink link;
            return link;
        }

        // Any earlier connection is closed first, so a new NetTopology replaces the old link. On
        // any failure, error gets the reason, the socket is closed and Winsock is cleaned up. The
        // link then stays closed, and each later request returns an error without touching the
        // network.
        bool open (std::string& error)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            closeSocket();

            // atoi gives 0 for an unset or non-numeric variable, so the range check catches that
            // as well as out-of-range values such as "70000".
            const int port = std::atoi (agentPortText().c_str());
            if (port <= 0 || port > 65535)
            {
                error = "SVA_TOPOLOGY_AGENT does not name the agent's port (scripts/windows-test.sh sets it)";
                return false;
            }

            WSADATA data {};
            if (WSAStartup (MAKEWORD (2, 2), &data) != 0)
            {
                error = "WSAStartup failed";
                return false;
            }
            // Records that WSAStartup succeeded, so closeSocket calls WSACleanup exactly once for
            // it.
            started = true;

            handle = ::socket (AF_INET, SOCK_STREAM, IPPROTO_TCP);
            // Every reply comes within the agent's own limits (20 s per command, the unit's start); this is
            // only the bound for an agent that died.
            const DWORD timeoutMs = 90000;
            ::setsockopt (handle, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*> (&timeoutMs), sizeof (timeoutMs));

            sockaddr_in agent {};
            agent.sin_family = AF_INET;
            agent.sin_port = htons (static_cast<u_short> (port));
            agent.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

            if (handle == INVALID_SOCKET || ::connect (handle, reinterpret_cast<const sockaddr*> (&agent), sizeof (agent)) != 0)
            {
                error = "cannot reach the topology agent on 127.0.0.1:" + std::to_string (port);
                closeSocket();
                return false;
            }

            // Drops bytes left over from an earlier connection, which would otherwise be read as
            // the first reply on this one.
            pending.clear();
            return true;
        }

        void close()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            closeSocket();
        }

        /** Sends one request and returns the reply's fields; { "error", why } when the link failed. */
        std::vector<std::string> request (const std::vector<std::string>& fields)
        {
            // The lock is held from sending to receiving, so requests from several threads run one
            // after another and each thread gets its own reply.
            const std::lock_guard<std::mutex> lock (mutex);
            if (handle == INVALID_SOCKET)
                return { "error", "no connection to the topology agent" };

            // encode escapes every line break inside a field, so this newline is the only one, and
            // it ends the request.
            const auto line = protocol::encode (fields) + "\n";
            // send may write only part of the buffer, so this loops until every byte has gone.
            for (std::size_t sent = 0; sent < line.size();)
            {
                const int count = ::send (handle, line.data() + sent, static_cast<int> (line.size() - sent), 0);
                if (count <= 0)
                    return lost();
                sent += static_cast<std::size_t> (count);
            }

            for (;;)
            {
                // Only the first complete line is taken. Anything received after it stays in
                // pending for the next request.
                if (const auto end = pending.find ('\n'); end != std::string::npos)
                {
                    auto reply = protocol::decode (pending.substr (0, end));
                    pending.erase (0, end + 1);
                    return reply;
                }

                char buffer[4096];
                const int count = ::recv (handle, buffer, sizeof (buffer), 0);
                // Zero means the agent closed the connection; a negative count is an error,
                // including the 90 s receive timeout. Either way lost() closes the link.
                if (count <= 0)
                    return lost();
                pending.append (buffer, static_cast<std::size_t> (count));
            }
        }

        // Empty when the variable is unset; topologyAgentAvailable and open both read it.
        static std::string agentPortText()
        {
            const char* text = std::getenv ("SVA_TOPOLOGY_AGENT");
            return text != nullptr ? text : "";
        }

    private:
        // Once this has run, handle is INVALID_SOCKET, so every later request gets the "no
        // connection" error until open succeeds again.
        std::vector<std::string> lost()
        {
            closeSocket();
            return { "error", "the connection to the topology agent broke" };
        }

        // Can be called more than once: an already closed socket is skipped, and WSACleanup only
        // runs while started is set.
        void closeSocket()
        {
            if (handle != INVALID_SOCKET)
                ::closesocket (handle);
            handle = INVALID_SOCKET;

            if (started)
                WSACleanup();
            started = false;
        }

        std::mutex mutex;
        SOCKET handle = INVALID_SOCKET;
        bool started = false;
        // Bytes received beyond the last complete reply line.
        std::string pending;
    };

    // Success means the reply's first field is "ok"; an empty reply counts as failure.
    bool succeeded (const std::vector<std::string>& reply) { return ! reply.empty() && reply[0] == "ok"; }

    std::string failureText (const std::vector<std::string>& reply)
    {
        // For a link failure, field 1 holds the message set by lost() or request().
        return reply.size() >= 2 ? reply[1] : "the topology agent gave no reason";
    }
} // namespace

bool topologyAgentAvailable()
{
    return ! AgentLink::agentPortText().empty();
}

std::string simulatedUnitPath()
{
    const char* path = std::getenv ("SVA_UNIT");
    return path != nullptr ? path : "";
}

//==============================================================================
ChildProcess::~ChildProcess()
{
    // Sends "stop" only while a process id is known; see stop.
    stop (500);
}

// Always fails on this side; processes here come only from NetTopology::startProcess, which sets
// childPid.
bool ChildProcess::start (const std::vector<std::string>&, std::string& errorText)
{
    errorText = "on Windows, processes in test networks are started through NetTopology";
    return false;
}

bool ChildProcess::running()
{
    // A childPid of -1 means there is no process, or it was stopped.
    if (childPid < 0)
        return false;

    const auto reply = AgentLink::instance().request ({ "running", std::to_string (childPid) });
    // Running only when the agent answers exactly { "ok", "1" }; a broken link counts as not
    // running.
    return succeeded (reply) && reply.size() == 2 && reply[1] == "1";
}

bool ChildProcess::sendLine (const std::string& line)
{
    return childPid >= 0 && succeeded (AgentLink::instance().request ({ "send", std::to_string (childPid), line }));
}

bool ChildProcess::readLine (std::string& line, int timeoutMs)
{
    if (childPid < 0)
        return false;

    // The agent waits up to timeoutMs for a line; only a two-field ok reply gives one. Each line
    // read is also kept in lines.
    const auto reply = AgentLink::instance().request ({ "read", std::to_string (childPid), std::to_string (timeoutMs) });
    if (! succeeded (reply) || reply.size() != 2)
        return false;

    line = reply[1];
    lines.push_back (line);
    return true;
}

void ChildProcess::stop (int graceMs)
{
    if (childPid >= 0)
        AgentLink::instance().request ({ "stop", std::to_string (childPid), std::to_string (graceMs) });
    // Reset even when the request failed, so a second stop, or the destructor, sends nothing.
    childPid = -1;
}

//==============================================================================
NetTopology::NetTopology()
{
    // A failure is only recorded in error; the object is still built, and every later request
    // fails with "no connection".
    AgentLink::instance().open (error);
}

NetTopology::~NetTopology()
{
    // Processes are stopped newest first, each given 500 ms, before the link is closed.
    for (auto it = processes.rbegin(); it != processes.rend(); ++it)
        (*it)->stop (500);
    processes.clear();

    // The agent removes every namespace, bridge and veth pair of this topology when the connection ends.
    AgentLink::instance().close();
}

bool NetTopology::run (const std::string& command)
{
    const auto reply = AgentLink::instance().request ({ "run", command });
    if (! succeeded (reply))
        error = failureText (reply);
    return succeeded (reply);
}

bool NetTopology::addSubnet (int subnet, int prefixLength)
{
    const auto reply = AgentLink::instance().request ({ "subnet", std::to_string (subnet), std::to_string (prefixLength) });
    if (! succeeded (reply))
    {
        error = failureText (reply);
        return false;
    }

    // Recorded locally only after the agent accepted it.
    subnets.push_back (subnet);
    return true;
}

bool NetTopology::removeSubnet (int subnet)
{
    const auto reply = AgentLink::instance().request ({ "remove-subnet", std::to_string (subnet) });
    if (! succeeded (reply))
        error = failureText (reply);
    return succeeded (reply);
}

const NetTopology::Peer* NetTopology::addPeer (int subnet, int host)
{
    const auto reply = AgentLink::instance().request ({ "peer", std::to_string (subnet), std::to_string (host) });
    // A successful peer reply has five fields; this code reads the namespace, interface and
    // address from fields 2 to 4 and ignores field 1.
    if (! succeeded (reply) || reply.size() != 5)
    {
        error = failureText (reply);
        return nullptr;
    }

    // The agent numbers its peers in the order they were added, as this list does.
    auto peer = std::make_unique<Peer>();
    peer->netns = reply[2];
    peer->interfaceName = reply[3];
    peer->address = reply[4];
    peer->subnet = subnet;
    peers.push_back (std::move (peer));
    ++nextPeer;
    return peers.back().get();
}

namespace
{
    // A peer's position in this topology's list, which is the number the agent knows it by. A peer
    // from elsewhere gives "-1", and the agent decides what to answer.
    std::string indexOf (const std::vector<std::unique_ptr<NetTopology::Peer>>& peers, const NetTopology::Peer& peer)
    {
        for (std::size_t i = 0; i < peers.size(); ++i)
            if (peers[i].get() == &peer)
                return std::to_string (i);
        return "-1";
    }
} // namespace

bool NetTopology::addPeerAddress (const Peer& peer, int host)
{
    const auto reply = AgentLink::instance().request ({ "peer-address", indexOf (peers, peer), std::to_string (host) });
    if (! succeeded (reply))
        error = failureText (reply);
    return succeeded (reply);
}

ChildProcess* NetTopology::startProcess (const Peer& peer, const std::vector<std::string>& argv)
{
    // Each argv entry becomes its own field; encode escapes any tab or line break inside an
    // argument.
    std::vector<std::string> request { "start", indexOf (peers, peer) };
    request.insert (request.end(), argv.begin(), argv.end());

    const auto reply = AgentLink::instance().request (request);
    if (! succeeded (reply) || reply.size() != 2)
    {
        error = failureText (reply);
        return nullptr;
    }

    auto child = std::make_unique<ChildProcess>();
    // The reply's second field is the agent's process id. The ChildProcess is owned by processes,
    // so the pointer stays valid until the topology is destroyed.
    child->childPid = std::atoi (reply[1].c_str());
    processes.push_back (std::move (child));
    return processes.back().get();
}

bool NetTopology::runInside (const Peer& peer, const std::function<void()>&)
{
    // Always fails; the callback is never called.
    error = "a Windows process cannot enter the network namespace " + peer.netns;
    return false;
}

int NetTopology::openSocketInside (const Peer& peer, int, int)
{
    // Always -1, with error naming the namespace.
    error = "a Windows process cannot hold a socket of the network namespace " + peer.netns;
    return -1;
}

void NetTopology::sweepStaleNamespaces()
{
    // The agent's own topologies sweep what crashed test processes left behind.
}

} // namespace sva::test
