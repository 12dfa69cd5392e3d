#pragma once

#include "modules/state_tree/StateTreeAccess.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace MVW
{

/** What one HTTP request to the unit produced. */
struct HttpResponse
{
    /** 1: a response was received (of any length, including none); -3: the page or the host is empty;
        -6: no TCP connection within the connect time; -7: the request could not be sent;
        -8: the caller asked to stop before the exchange ended. */
    int status = 0;

    /** The whole response (status line, headers and body) when status is 1, else empty. */
    juce::String text;

    bool received() const noexcept { return status == 1; }
};

/** The plug-in's client for the unit's small HTTP/1.1 server, and its TCP reachability probe.

    Each request and each probe works on its own socket, so the client may be called from several threads
    at once (the reconnect worker, the message thread, the host's thread). It has no thread of its own and
    blocks its caller; every wait is cut into short slices, and a caller that passes a ShouldExit function,
    or that runs as a juce::ThreadPoolJob or juce::Thread, gets control back within about 20 ms once its
    job or thread is asked to exit.

    The client also records the address the plug-in is bound to ("the connected address"), mirrored into
    the state tree's SLAVE_CONNECTED_IP, and follows every change of DEVICE_IP with it. */
class TcpIp : public juce::ValueTree::Listener
{
public:
    /** Asked during every blocking wait; returning true abandons the call. */
    using ShouldExit = std::function<bool()>;

    static constexpr int connectTimeoutMs = 2000;
    static constexpr int readTimeoutMs = 2000;          // per wait for more data
    static constexpr int responseTimeLimitMs = 10000;   // for a whole response, however it trickles in
    static constexpr int readChunkBytes = 4096;
    static constexpr int maxResponseBytes = 1 << 20;    // a longer response is cut here
    static constexpr int probeTimeoutMs = 5000;
    static constexpr int connectedIpWriteWaitMs = 2000; // see setConnectedIp

    /** Keeps the reference to the tree, reads HTTP_PORT once (80 when absent) and listens to the tree.
        Message thread. The device name is not kept: log lines use the tree's DEVICE_NAME. */
    TcpIp (const juce::String& deviceName, juce::ValueTree& state);
    ~TcpIp() override;

    /** One GET of the page from the host on the HTTP port; the status and the response text together,
        so that concurrent callers never see each other's answers. Also stores the text as lastResponse. */
    HttpResponse fetch (const juce::String& page, const juce::String& host, const ShouldExit& shouldExit = {});

    /** The response text, or "Error" when nothing was received. */
    juce::String httpGet (const juce::String& page, const juce::String& host, const ShouldExit& shouldExit = {});

    /** The status of fetch() alone. Callers on other threads than their own should use fetch() instead of
        reading lastResponse afterwards, which another thread's request may have replaced meanwhile. */
    int httpGetStatus (const juce::String& page, const juce::String& host, const ShouldExit& shouldExit = {});

    void setLastResponse (const juce::String& text);
    juce::String getLastResponse() const;

    /** One TCP connection attempt to the connected address on the HTTP port, closed at once: 1 when it
        completed within 5 s, 0 when not (refused, unreachable, no answer, not dotted IPv4, stopped), -1 when
        the socket could not be made or made non-blocking, -2 when it could not be made blocking again. */
    int probeConnection (const ShouldExit& shouldExit = {});

    /** The same probe of the given address, whatever the connected address is by then. */
    int probeAddress (const juce::String& ip, const ShouldExit& shouldExit = {});

    /** Makes the address the connected address. The copy that the probe and getConnectedIp() use changes at
        once. SLAVE_CONNECTED_IP is written directly on the message thread, and by a thread that holds the
        message thread's lock (waiting for the message thread there could only end by giving up). From any
        other thread the write is posted and this call waits until it has been made, for at most
        connectedIpWriteWaitMs and never past the moment its job or thread is asked to exit (the posted
        write still lands later). A write that a later call has overtaken is skipped, so the property ends
        with the latest address. */
    void setConnectedIp (const juce::String& ip, const ShouldExit& shouldExit = {});

    /** The connected address, from any thread. */
    juce::String getConnectedIp() const;

    /** How many calls of setConnectedIp stopped waiting for the message thread because their time ran out
        (not because they were asked to exit): each is a wait for a message thread that did not run. */
    int getConnectedIpWaitsTimedOut() const noexcept { return connectedIpWaitsTimedOut.load(); }

    /** The HTTP port read at construction. */
    int getHttpPort() const noexcept { return httpPort; }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** The request text that is sent for a page and a host. */
    static juce::String buildRequest (const juce::String& page, const juce::String& host);

private:
    void writeConnectedIpToTree (const juce::String& ip);

    juce::ValueTree& state;
    std::shared_ptr<StateTreeAccess> stateAccess; // the device name for log lines, from any thread
    juce::Value deviceIp;
    const int httpPort;

    mutable juce::CriticalSection lock; // guards the members below
    juce::String lastResponse;
    juce::String connectedIp;
    juce::uint64 connectedIpGeneration = 0;
    std::atomic<int> connectedIpWaitsTimedOut { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (TcpIp)
    JUCE_DECLARE_NON_COPYABLE (TcpIp)
};

} // namespace MVW
