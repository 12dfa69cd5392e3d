/*
 * Answers discovery datagrams on UDP port 4029 from a worker thread. open() binds one socket to
 * the given address and, for a specific address, extra sockets on its subnet's broadcast
 * addresses. run() polls them all, and answer() checks each datagram against the exact request
 * text. A matching sender is recorded in the host registry, the reply goes back from the first
 * socket, and each reply is logged as a discovery event. open() must run before start(), because
 * run() builds its poll list from the sockets once.
 */
#include "DiscoveryResponder.h"

#include "EventLog.h"
#include "HostRegistry.h"
#include "UnitSettings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace sva::unit
{

DiscoveryResponder::DiscoveryResponder(UnitSettings& settings, HostRegistry& hosts, EventLog& log)
    : settings(settings), hosts(hosts), log(log)
{
}

DiscoveryResponder::~DiscoveryResponder()
{
    stop();
}

// With name "Desk" and serial "AB12345678" this gives "Desk Sollvara:  AB12345678 v2.0", where the
// serial begins three characters after the colon.
std::string DiscoveryResponder::replyText(const std::string& name, const std::string& serial)
{
    // The plug-in takes the ten characters that begin three characters after the first colon,
    // so the colon is followed by exactly two blanks.
    return name + " Sollvara:  " + serial + " v2.0";
}

bool DiscoveryResponder::open(const in_addr& address, std::string& error)
{
    // Reset so that a repeated open() keeps no sockets from an earlier call; addresses stays
    // parallel to sockets.
    sockets.clear();
    addresses.clear();

    SocketHandle primary = openUdpSocket(address, discoveryPort, true, error);
    if (!primary.valid())
        return false;
    sockets.push_back(std::move(primary));
    addresses.push_back(ipToString(address));

    if (address.s_addr == htonl(INADDR_ANY))
        return true;

    for (const in_addr& broadcast : broadcastAddressesFor(address))
    {
        std::string ignored;
        // A broadcast socket that fails to open is skipped without failing open(); only the
        // primary socket is required.
        SocketHandle socketHandle = openUdpSocket(broadcast, discoveryPort, true, ignored);
        if (socketHandle.valid())
        {
            sockets.push_back(std::move(socketHandle));
            addresses.push_back(ipToString(broadcast));
        }
    }
    return true;
}

void DiscoveryResponder::start()
{
    stopping = false;
    worker = std::thread([this] { run(); });
}

void DiscoveryResponder::stop()
{
    requestStop();
    if (worker.joinable())
        worker.join();
}

void DiscoveryResponder::run()
{
    std::vector<pollfd> entries;
    for (const SocketHandle& socketHandle : sockets)
        entries.push_back({ socketHandle.get(), POLLIN, 0 });

    while (!stopping)
    {
        // revents is cleared on each pass so that a result from an earlier poll is not acted on
        // again.
        for (pollfd& entry : entries)
            entry.revents = 0;

        // The 100 ms timeout bounds how long stop() waits. Timeouts and poll errors both just
        // loop.
        const int ready = ::poll(entries.data(), entries.size(), 100);
        if (ready <= 0)
            continue;

        for (const pollfd& entry : entries)
            if ((entry.revents & POLLIN) != 0)
                answer(entry.fd);
    }
}

void DiscoveryResponder::answer(int receivedOn)
{
    char buffer[512];
    sockaddr_in sender {};
    socklen_t senderLength = sizeof(sender);
    const ssize_t received = ::recvfrom(receivedOn, buffer, sizeof(buffer), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
    // Drops failed reads and senders that are not full IPv4 addresses, since the reply is
    // addressed to sender.
    if (received < 0 || senderLength < sizeof(sender) || sender.sin_family != AF_INET)
        return;

    const size_t requestLength = std::strlen(request);
    // Only the exact request bytes match. A trailing newline or NUL changes the length, and the
    // datagram is ignored.
    if (static_cast<size_t>(received) != requestLength || std::memcmp(buffer, request, requestLength) != 0)
        return;

    // Registers the sender as not subscribed, so it expires after the registry's lifetime unless
    // it is heard again.
    hosts.touch(sender.sin_addr);

    // A unit that answers late (a slow or busy device on the network).
    if (const int delayMs = settings.discoveryDelayMs(); delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));

    const std::string reply = replyText(settings.name(), settings.serial());
    // Replies always go out from sockets[0], whichever socket received the request, so they carry
    // the source address given to open().
    const ssize_t sent = ::sendto(sockets.front().get(), reply.data(), reply.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&sender), sizeof(sender));

    JsonObject event;
    event.add("event", "discovery")
        .add("from", ipToString(sender.sin_addr))
        .add("port", static_cast<int>(ntohs(sender.sin_port)))
        .add("reply", reply);
    // A failed send is recorded in the same discovery event rather than as a separate error.
    if (sent < 0)
        event.add("error", std::strerror(errno));
    log.write(event);
}

} // namespace sva::unit
