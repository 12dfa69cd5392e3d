#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sva::test
{

/** Milliseconds until the deadline, 0 when it has passed. */
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);

/** The request text the plug-in writes by hand for a page. */
std::string pluginRequest(const std::string& page, const std::string& host = "127.0.0.1");

/** Connects, sends the raw bytes, and reads until the server closes (or the timeout passes). Returns
    false when the connection could not be made; response receives whatever arrived. */
bool httpExchange(const std::string& ip, uint16_t port, const std::string& request, std::string& response,
                  int timeoutMs = 3000);

/** GET of a page as the plug-in sends it; returns the whole answer, or "" on failure. */
std::string httpGet(const std::string& ip, uint16_t port, const std::string& page);

/** A UDP socket for the test's side: the plug-in's discovery port or its report port. */
class UdpEndpoint
{
public:
    UdpEndpoint() = default;
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    /** Binds ip:port (port 0: any free port), with SO_BROADCAST. */
    bool bind(const std::string& ip, uint16_t port);
    uint16_t port() const;

    bool sendTo(const std::string& ip, uint16_t port, const std::string& data);

    /** Waits up to timeoutMs for one datagram. */
    bool receive(std::string& data, std::string& fromIp, int timeoutMs, uint16_t* fromPort = nullptr);

    /** Drops everything queued now. */
    void drain();

private:
    int fd = -1;
};

} // namespace sva::test
