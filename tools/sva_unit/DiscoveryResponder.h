#pragma once

#include "NetUtil.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace sva::unit
{

class EventLog;
class HostRegistry;
class UnitSettings;

/** Answers the plug-in's discovery datagram "Ciao Mac ist hier" on UDP port 4029 with one datagram that
    names the device and carries the serial number three characters after the first colon:
    "<name> Sollvara:  <serial> v2.0". Any other datagram is ignored. */
class DiscoveryResponder
{
public:
    static constexpr uint16_t discoveryPort = 4029;
    static constexpr const char* request = "Ciao Mac ist hier";

    DiscoveryResponder(UnitSettings& settings, HostRegistry& hosts, EventLog& log);
    ~DiscoveryResponder();

    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    /** With 0.0.0.0 one socket takes everything sent to port 4029. With a specific address the unit
        listens on that address and on the broadcast addresses of its subnet (a socket bound to a unicast
        address does not see broadcasts on Linux), and always answers from the specific address, so that
        several units can share one network namespace on different addresses. */
    bool open(const in_addr& address, std::string& error);

    void start();
    void requestStop() { stopping = true; }
    void stop();

    /** The reply text for a serial number. */
    static std::string replyText(const std::string& name, const std::string& serial);

    /** The addresses the responder listens on, for the start-up line. */
    std::vector<std::string> listenAddresses() const { return addresses; }

private:
    void run();
    void answer(int receivedOn);

    UnitSettings& settings;
    HostRegistry& hosts;
    EventLog& log;
    std::vector<SocketHandle> sockets; // sockets[0] sends the replies
    std::vector<std::string> addresses;
    std::thread worker;
    std::atomic<bool> stopping { false };
};

} // namespace sva::unit
