#include "plugin/network/KnobBatchProcessor.h"
#include "plugin/network/KnobSendPool.h"

#include <algorithm>
#include <cstring>
#include <thread>

KnobBatchProcessor::KnobBatchProcessor()
    : pool (KnobSendPool::join (*this))
{
}

KnobBatchProcessor::~KnobBatchProcessor()
{
    // Every wait of a worker serving this sender, name resolution included, ends within the sockets'
    // stop-check interval once the flag is up: nothing the network does can hold this.
    stopping = true;
    pool->leave (*this);
}

int KnobBatchProcessor::knobIndex (const juce::String& parameterId) noexcept
{
    const auto text = parameterId.getCharPointer();
    const auto first = text[0];
    return (first >= '0' && first < '0' + numKnobs && text[1] == 0) ? static_cast<int> (first - '0') : -1;
}

void KnobBatchProcessor::enqueue (const juce::String& parameterId, float value, const juce::String& deviceIp, int httpPort)
{
    const int index = knobIndex (parameterId);
    const auto addressBytes = deviceIp.getNumBytesAsUTF8();

    if (index < 0 || addressBytes > static_cast<size_t> (maxAddressBytes))
        return;

    // juce::String keeps UTF-8, so this is the string's own buffer: nothing is allocated.
    const char* address = deviceIp.toRawUTF8();
    bool wakesSender = false;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        state.values[(size_t) index] = value;
        state.pending[(size_t) index] = true;
        std::memcpy (state.deviceIp.data(), address, addressBytes);
        state.deviceIpBytes = addressBytes;
        state.httpPort = httpPort;

        if (! state.scheduled)
        {
            state.scheduled = true;
            wakesSender = true;
        }
    }

    // One raise per quiet period: a worker that serves this sender finds these values before it lets it go.
    if (wakesSender)
        pool->wake();
}

juce::String KnobBatchProcessor::Request::url() const
{
    return "http://" + juce::String::fromUTF8 (host.c_str()) + ":" + juce::String (port) + juce::String::fromUTF8 (target.c_str());
}

std::string KnobBatchProcessor::Request::httpHead() const
{
    const auto hostLine = port == 80 ? host : host + ":" + std::to_string (port);
    return "GET " + target + " HTTP/1.1\r\nHost: " + hostLine + "\r\nConnection: close\r\n\r\n";
}

KnobBatchProcessor::Request KnobBatchProcessor::makeRequest (const juce::String& deviceIp, int httpPort,
                                                             const std::array<float, numKnobs>& values,
                                                             const std::array<bool, numKnobs>& pending)
{
    juce::String target ("/knob?");
    bool first = true;

    for (size_t i = 0; i < (size_t) numKnobs; ++i)
    {
        if (! pending[i])
            continue;

        if (! first)
            target << "/";

        target << juce::String ((int) i) << "/" << juce::String (values[i]);
        first = false;
    }

    return { deviceIp.toStdString(), httpPort, target.toStdString(), values, pending };
}

juce::String KnobBatchProcessor::buildRequest (const juce::String& deviceIp, int httpPort,
                                               const std::array<float, numKnobs>& values,
                                               const std::array<bool, numKnobs>& pending)
{
    return makeRequest (deviceIp, httpPort, values, pending).url();
}

void KnobBatchProcessor::setDeliveryHook (DeliveryHook hook)
{
    const juce::SpinLock::ScopedLockType sl (hookLock);
    deliveryHook = std::move (hook);
}

KnobBatchProcessor::Activity KnobBatchProcessor::getActivity() const noexcept
{
    return { wakeUps.load(), requests.load(), requestsSent.load() };
}

//==============================================================================
bool KnobBatchProcessor::wantsService() noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return state.scheduled;
}

void KnobBatchProcessor::serve (const sva::platform::ShouldStop& shouldStop)
{
    for (;;)
    {
        settleRequestUnderWay (shouldStop);

        Request request;
        if (shouldStop() || ! waitForTurn (shouldStop) || ! takePending (request))
            break;

        ++wakeUps;
        nextRequestAllowed = Clock::now() + std::chrono::milliseconds (windowMs);
        send (request, shouldStop);
    }

    // Stopped: whatever is left goes unsent, and the request under way is abandoned.
    underWay.close();
}

void KnobBatchProcessor::settleRequestUnderWay (const sva::platform::ShouldStop& shouldStop)
{
    if (! underWay.isOpen())
        return;

    const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds> (underWayUntil - Clock::now()).count();
    const auto wait = underWay.waitUntilReadable (static_cast<int> (std::max<long long> (leftMs, 0)), shouldStop);

    if (wait != sva::platform::SocketWait::stopped)
        unitAnsweredLastTime = wait == sva::platform::SocketWait::ready;

    underWay.close();
}

bool KnobBatchProcessor::waitForTurn (const sva::platform::ShouldStop& shouldStop)
{
    // Short sleeps, so that a stop is seen within the sockets' stop-check interval.
    for (auto now = Clock::now(); now < nextRequestAllowed; now = Clock::now())
    {
        if (shouldStop())
            return false;

        const auto left = std::chrono::duration_cast<std::chrono::microseconds> (nextRequestAllowed - now);
        std::this_thread::sleep_for (std::min<std::chrono::microseconds> (left, std::chrono::milliseconds (sva::platform::stopCheckIntervalMs)));
    }

    return ! shouldStop();
}

bool KnobBatchProcessor::takePending (Request& request)
{
    std::array<float, numKnobs> values {};
    std::array<bool, numKnobs> taken {};
    std::array<char, maxAddressBytes + 1> address {};
    size_t addressBytes = 0;
    int port = 80;

    // Only the few bytes in use are copied under the lock, and the text is built after it, so that an
    // enqueue() on the audio thread never waits for more than a moment, nor for an allocation.
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (std::none_of (state.pending.begin(), state.pending.end(), [] (bool p) { return p; }))
        {
            // Let go: the next value raises the pool again.
            state.scheduled = false;
            return false;
        }

        values = state.values;
        taken = state.pending;
        addressBytes = state.deviceIpBytes;
        std::memcpy (address.data(), state.deviceIp.data(), addressBytes);
        port = state.httpPort;
        state.pending.fill (false);
    }

    request = makeRequest (juce::String::fromUTF8 (address.data(), static_cast<int> (addressBytes)), port, values, taken);
    return true;
}

/** The request goes out through our own socket code rather than juce::URL: on Linux the framework's curl
    backend holds every request back by 100 ms before sending it and rounds the connection time-out up to
    whole seconds. Here the request is exactly the text that was built, the connection time-out is 100 ms,
    and a stop is seen within the sockets' stop-check interval. The reply is never read; the connection
    stays open until the unit begins to answer (settleRequestUnderWay). */
void KnobBatchProcessor::send (const Request& request, const sva::platform::ShouldStop& shouldStop)
{
    // Another unit owes this one no order: it starts with the full wait for an answer.
    if (request.host != lastHost || request.port != lastPort)
    {
        lastHost = request.host;
        lastPort = request.port;
        unitAnsweredLastTime = true;
    }

    sva::platform::TcpStream stream;
    ++requests;

    if (stream.connect (request.host, request.port, connectionTimeoutMs, shouldStop) != sva::platform::SocketWait::ready)
        return;

    const auto head = request.httpHead();
    if (stream.sendAll (head.data(), head.size(), connectionTimeoutMs, shouldStop) != sva::platform::SocketWait::ready)
        return;

    ++requestsSent;

    {
        const juce::SpinLock::ScopedLockType sl (hookLock);
        if (deliveryHook)
            for (int knob = 0; knob < numKnobs; ++knob)
                if (request.pending[(size_t) knob])
                    deliveryHook (knob, request.values[(size_t) knob]);
    }

    underWay = std::move (stream);
    underWayUntil = Clock::now() + std::chrono::milliseconds (unitAnsweredLastTime ? answerWaitMs : silentUnitWaitMs);
}
