#include "modules/mvw_tcp_ip/TcpIp.h"
#include "modules/logging/DiagnosticLog.h"
#include "modules/threading/StopAsk.h"
#include "platform/Sockets.h"
#include "modules/bounded_text/BoundedText.h"
#include "modules/vocabulary/Identifiers.h"

#include <algorithm>
#include <memory>

namespace MVW
{

namespace
{
    enum class Outcome { done, stopped, failed };

    Outcome outcomeOf (sva::platform::SocketWait wait)
    {
        using sva::platform::SocketWait;
        return wait == SocketWait::ready ? Outcome::done : (wait == SocketWait::stopped ? Outcome::stopped : Outcome::failed);
    }

    constexpr int statusReceived = 1;
    constexpr int statusNothingToAsk = -3;
    constexpr int statusNoConnection = -6;
    constexpr int statusNotSent = -7;
    constexpr int statusStopped = -8;
} // namespace

TcpIp::TcpIp (const juce::String&, juce::ValueTree& stateToUse)
    : state (stateToUse),
      stateAccess (StateTreeAccess::of (stateToUse)),
      httpPort (static_cast<int> (stateToUse.getProperty (HTTP_PORT, 80)))
{
    deviceIp.referTo (state.getPropertyAsValue (DEVICE_IP, nullptr));
    connectedIp = state.getProperty (SLAVE_CONNECTED_IP).toString();

    // Made here, on the message thread, so that worker threads never race to create the shared pointer.
    juce::WeakReference<TcpIp> { this };

    state.addListener (this);
}

TcpIp::~TcpIp()
{
    state.removeListener (this);
}

juce::String TcpIp::buildRequest (const juce::String& page, const juce::String& host)
{
    return "GET " + page + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" + "Connection: close\r\n\r\n";
}

HttpResponse TcpIp::fetch (const juce::String& page, const juce::String& host, const ShouldExit& shouldExit)
{
    if (page.isEmpty())
    {
        writeLog (202, "No webpage specified", __FILE__, __LINE__, stateAccess->read (DEVICE_NAME).toString().toStdString());
        return { statusNothingToAsk, {} };
    }

    if (host.isEmpty())
        return { statusNothingToAsk, {} };

    const auto exitCheck = StopAsk::givenOrCaller (shouldExit);
    sva::platform::TcpStream stream;

    switch (outcomeOf (stream.connect (host.toStdString(), httpPort, connectTimeoutMs, exitCheck)))
    {
        case Outcome::done:    break;
        case Outcome::stopped: return { statusStopped, {} };
        case Outcome::failed:  return { statusNoConnection, {} };
    }

    const auto request = buildRequest (page, host);
    switch (outcomeOf (stream.sendAll (request.toRawUTF8(), request.getNumBytesAsUTF8(), connectTimeoutMs, exitCheck)))
    {
        case Outcome::done:    break;
        case Outcome::stopped: return { statusStopped, {} };
        case Outcome::failed:  return { statusNotSent, {} };
    }

    // Read until the unit closes, stays silent for readTimeoutMs, or the response hits its size or time cap.
    juce::MemoryOutputStream collected (256);
    char buffer[readChunkBytes];
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + responseTimeLimitMs;

    while (collected.getDataSize() < static_cast<size_t> (maxResponseBytes))
    {
        const auto timeLeft = static_cast<int> (deadline - juce::Time::getMillisecondCounterHiRes());
        if (timeLeft <= 0)
            break;

        const auto wait = outcomeOf (stream.waitUntilReadable (std::min (readTimeoutMs, timeLeft), exitCheck));
        if (wait == Outcome::stopped)
            return { statusStopped, {} };
        if (wait != Outcome::done)
            break;

        const auto room = std::min<size_t> (sizeof (buffer), static_cast<size_t> (maxResponseBytes) - collected.getDataSize());
        const auto got = stream.readAvailable (buffer, room);
        if (got <= 0)
            break;

        collected.write (buffer, static_cast<size_t> (got));
    }

    stream.close();

    HttpResponse response { statusReceived, BoundedText::fromNetworkBytes (collected.getData(), collected.getDataSize()) };
    setLastResponse (response.text);
    return response;
}

juce::String TcpIp::httpGet (const juce::String& page, const juce::String& host, const ShouldExit& shouldExit)
{
    auto response = fetch (page, host, shouldExit);
    return response.received() ? response.text : juce::String ("Error");
}

int TcpIp::httpGetStatus (const juce::String& page, const juce::String& host, const ShouldExit& shouldExit)
{
    return fetch (page, host, shouldExit).status;
}

void TcpIp::setLastResponse (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    lastResponse = text;
}

juce::String TcpIp::getLastResponse() const
{
    const juce::ScopedLock sl (lock);
    return lastResponse;
}

int TcpIp::probeConnection (const ShouldExit& shouldExit)
{
    return probeAddress (getConnectedIp(), shouldExit);
}

int TcpIp::probeAddress (const juce::String& ip, const ShouldExit& shouldExit)
{
    using sva::platform::ProbeResult;

    switch (sva::platform::probeTcpConnection (ip.toStdString(), httpPort, probeTimeoutMs, StopAsk::givenOrCaller (shouldExit)))
    {
        case ProbeResult::connected:          return 1;
        case ProbeResult::notConnected:       return 0;
        case ProbeResult::socketFailed:       return -1;
        case ProbeResult::blockingModeFailed: return -2;
    }

    return 0;
}

juce::String TcpIp::getConnectedIp() const
{
    const juce::ScopedLock sl (lock);
    return connectedIp;
}

void TcpIp::setConnectedIp (const juce::String& ip, const ShouldExit& shouldExit)
{
    juce::uint64 generation = 0;
    {
        const juce::ScopedLock sl (lock);
        connectedIp = ip;
        generation = ++connectedIpGeneration;
    }

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // Without a message thread there is nobody to race; on it, or while holding it still (a host building or
    // destroying the plug-in on a thread of its own), the write is simply made: a posted write could not run
    // before this thread lets go.
    if (messageManager == nullptr || messageManager->isThisTheMessageThread()
        || messageManager->currentThreadHasLockedMessageManager())
    {
        writeConnectedIpToTree (ip);
        return;
    }

    // From another thread the write is made by the message thread, which owns the tree, and this call
    // waits for it: the caller usually probes or reads the address right afterwards.
    auto written = std::make_shared<juce::WaitableEvent> (true);
    juce::WeakReference<TcpIp> weakThis (this);

    const bool posted = juce::MessageManager::callAsync ([weakThis, ip, generation, written]
    {
        if (auto* self = weakThis.get())
        {
            bool latest = false;
            {
                const juce::ScopedLock sl (self->lock);
                latest = self->connectedIpGeneration == generation;
            }

            if (latest)
                self->writeConnectedIpToTree (ip);
        }

        written->signal();
    });

    if (! posted)
        return;

    // The processor's destructor waits on the message thread for a running reconnect job, so this wait
    // must end as soon as the job is asked to exit, and never last long in any case.
    const auto exitCheck = StopAsk::givenOrCaller (shouldExit);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + connectedIpWriteWaitMs;

    while (! written->wait (sva::platform::stopCheckIntervalMs))
    {
        if (exitCheck && exitCheck())
            return;

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            ++connectedIpWaitsTimedOut;
            return;
        }
    }
}

void TcpIp::writeConnectedIpToTree (const juce::String& ip)
{
    state.setProperty (SLAVE_CONNECTED_IP, ip, nullptr);
}

void TcpIp::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == DEVICE_IP)
    {
        setConnectedIp (deviceIp.toString());
    }
    else if (property == TCP_QUIT)
    {
        state.setProperty (TCP_EXIT, true, nullptr);
    }
}

void TcpIp::valueTreeRedirected (juce::ValueTree&)
{
    deviceIp.referTo (state.getPropertyAsValue (DEVICE_IP, nullptr));
}

} // namespace MVW
