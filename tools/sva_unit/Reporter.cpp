#include "Reporter.h"

#include "EventLog.h"
#include "HostRegistry.h"
#include "UnitSettings.h"

#include <sys/socket.h>

namespace sva::unit
{

Reporter::Reporter(UnitSettings& settings, KnobState& knobs, HostRegistry& hosts, std::chrono::milliseconds interval)
    : settings(settings), knobs(knobs), hosts(hosts), interval(interval)
{
}

Reporter::~Reporter()
{
    stop();
}

bool Reporter::open(const in_addr& address, std::string& error)
{
    // Port 0: the kernel picks the source port; the plug-in checks only the sender's address.
    socketHandle = openUdpSocket(address, 0, false, error);
    return socketHandle.valid();
}

std::string Reporter::reportText(const KnobState::Snapshot& snapshot, long long comp)
{
    std::string text = "{\"knobs\": [";
    for (int id = 0; id < KnobState::knobCount; ++id)
    {
        const auto index = static_cast<size_t>(id);
        // Items 1 to 3 are the knob's range and default; the plug-in reads only items 0 and 4.
        const char* maximum = id == KnobState::bypassKnob ? "1" : "255";
        text += (id > 0 ? ", [" : "[") + formatNumber(snapshot.value[index]) + ", 0, " + maximum + ", 0, "
                + (snapshot.held[index] ? "1" : "0") + "]";
    }
    text += "], \"comp\": " + std::to_string(comp) + "}";
    return text;
}

void Reporter::start()
{
    {
        std::lock_guard<std::mutex> guard(wakeLock);
        stopping = false;
    }
    worker = std::thread([this] { run(); });
}

void Reporter::requestStop()
{
    {
        std::lock_guard<std::mutex> guard(wakeLock);
        stopping = true;
    }
    wake.notify_all();
}

void Reporter::stop()
{
    requestStop();
    if (worker.joinable())
        worker.join();
}

void Reporter::run()
{
    auto next = std::chrono::steady_clock::now() + interval;
    std::unique_lock<std::mutex> guard(wakeLock);

    while (!wake.wait_until(guard, next, [this] { return stopping; }))
    {
        guard.unlock();
        sendReport();
        guard.lock();

        // Fixed rate without drift; after a long stall start afresh instead of sending a burst.
        next += interval;
        const auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now + interval;
    }
}

void Reporter::sendReport()
{
    // Expire hosts even while silent, so that "host expired" events keep their meaning.
    const auto targets = hosts.activeHosts();
    if (settings.silent() || targets.empty())
        return;

    const std::string text = reportText(knobs.snapshot(), settings.comp());
    const uint16_t port = settings.reportPort();
    for (const in_addr& host : targets)
    {
        const sockaddr_in destination = makeSocketAddress(host, port);
        // Errors (no route, refused after an ICMP message) are expected while a plug-in is away.
        (void) ::sendto(socketHandle.get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
    }
}

} // namespace sva::unit
