// sva-topology-agent: builds test networks for the Windows test programs, which run under Wine and cannot
// make namespaces or veth pairs themselves.
//
//   sva-topology-agent PORT
//
// Started by scripts/windows-test.sh inside the private network namespace in which Wine runs the test
// programs. It listens on 127.0.0.1:PORT of that namespace only. Each connection owns one NetTopology (the
// same class the Linux tests use); when the connection ends, for whatever reason, the topology is removed
// with every process in it. Connections are served one after another.
//
// Requests and replies are single lines of tab-separated fields; a backslash escapes a tab, a line break
// or a backslash inside a field. Replies start with "ok" or "error". The requests:
//   subnet S P | remove-subnet S | peer S H -> ok INDEX NETNS INTERFACE ADDRESS | peer-address INDEX H
//   start INDEX ARG... -> ok CHILD
//   send CHILD LINE | read CHILD TIMEOUT_MS -> ok LINE, or "none" | running CHILD -> ok 1|0
//   stop CHILD GRACE_MS | run COMMAND
#include "tests/support/NetTopology.h"
#include "tests/support/TopologyProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using sva::test::ChildProcess;
using sva::test::NetTopology;
namespace protocol = sva::test::topology_protocol;

namespace
{
    int listenOnLoopback (int port)
    {
        const int fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;

        const int on = 1;
        setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));

        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons (static_cast<uint16_t> (port));
        local.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (bind (fd, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) != 0 || listen (fd, 4) != 0)
        {
            close (fd);
            return -1;
        }
        return fd;
    }

    /** One connection's topology and the children started in it, by the numbers the client knows them by. */
    class Session
    {
    public:
        std::vector<std::string> handle (const std::vector<std::string>& request)
        {
            if (request.empty())
                return failure ("empty request");

            const auto& verb = request[0];
            const auto number = [&request] (std::size_t index) {
                return index < request.size() ? std::atoi (request[index].c_str()) : -1;
            };

            if (verb == "subnet" && request.size() == 3)
                return outcome (topology.addSubnet (number (1), number (2)));
            if (verb == "remove-subnet" && request.size() == 2)
                return outcome (topology.removeSubnet (number (1)));
            if (verb == "peer" && request.size() == 3)
            {
                const auto* peer = topology.addPeer (number (1), number (2));
                if (peer == nullptr)
                    return failure (topology.lastError());

                peers.push_back (peer);
                return { "ok", std::to_string (peers.size() - 1), peer->netns, peer->interfaceName, peer->address };
            }
            if (verb == "peer-address" && request.size() == 3)
            {
                const auto* peer = peerAt (number (1));
                return peer != nullptr ? outcome (topology.addPeerAddress (*peer, number (2))) : failure ("no such peer");
            }
            if (verb == "start" && request.size() >= 3)
            {
                const auto* peer = peerAt (number (1));
                if (peer == nullptr)
                    return failure ("no such peer");

                auto* child = topology.startProcess (*peer, { request.begin() + 2, request.end() });
                if (child == nullptr)
                    return failure (topology.lastError());

                children.push_back (child);
                return { "ok", std::to_string (children.size() - 1) };
            }
            if (verb == "run" && request.size() == 2)
                return outcome (topology.run (request[1]));

            auto* child = request.size() >= 2 ? childAt (number (1)) : nullptr;
            if (child == nullptr)
                return failure ("unknown request or child: " + verb);

            if (verb == "send" && request.size() == 3)
                return outcome (child->sendLine (request[2]), "the child's input is closed");
            if (verb == "read" && request.size() == 3)
            {
                std::string line;
                if (child->readLine (line, number (2)))
                    return { "ok", line };
                return { "none" };
            }
            if (verb == "running" && request.size() == 2)
                return { "ok", child->running() ? "1" : "0" };
            if (verb == "stop" && request.size() == 3)
            {
                child->stop (number (2));
                return { "ok" };
            }

            return failure ("malformed request: " + verb);
        }

    private:
        std::vector<std::string> outcome (bool ok, const std::string& otherwise = {})
        {
            return ok ? std::vector<std::string> { "ok" } : failure (otherwise.empty() ? topology.lastError() : otherwise);
        }

        static std::vector<std::string> failure (const std::string& text) { return { "error", text }; }

        const NetTopology::Peer* peerAt (int index) const
        {
            return index >= 0 && index < static_cast<int> (peers.size()) ? peers[static_cast<std::size_t> (index)] : nullptr;
        }

        ChildProcess* childAt (int index) const
        {
            return index >= 0 && index < static_cast<int> (children.size()) ? children[static_cast<std::size_t> (index)] : nullptr;
        }

        NetTopology topology;
        std::vector<const NetTopology::Peer*> peers;
        std::vector<ChildProcess*> children;
    };

    bool sendAll (int fd, const std::string& text)
    {
        std::size_t sent = 0;
        while (sent < text.size())
        {
            const auto count = send (fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            sent += static_cast<std::size_t> (count);
        }
        return true;
    }

    void serve (int connection)
    {
        Session session;
        std::string pending;
        char buffer[4096];

        for (;;)
        {
            const auto end = pending.find ('\n');
            if (end == std::string::npos)
            {
                const auto count = recv (connection, buffer, sizeof (buffer), 0);
                if (count <= 0)
                    return; // the test process has gone: the session's topology goes with it
                pending.append (buffer, static_cast<std::size_t> (count));
                continue;
            }

            const auto request = protocol::decode (pending.substr (0, end));
            pending.erase (0, end + 1);

            if (! sendAll (connection, protocol::encode (session.handle (request)) + "\n"))
                return;
        }
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 || std::atoi (argv[1]) <= 0)
    {
        std::fprintf (stderr, "usage: sva-topology-agent PORT   (listens on 127.0.0.1 only)\n");
        return 2;
    }

    std::signal (SIGPIPE, SIG_IGN);

    const int listener = listenOnLoopback (std::atoi (argv[1]));
    if (listener < 0)
    {
        std::perror ("sva-topology-agent: cannot listen");
        return 1;
    }

    std::printf ("ready\n");
    std::fflush (stdout);

    for (;;)
    {
        const int connection = accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;

        serve (connection);
        close (connection);
    }
}
