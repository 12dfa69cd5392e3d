#include "plugin/network/KnobBatchProcessor.h"
#include "platform/Sockets.h"

#include <algorithm>
#include <cstring>

KnobBatchProcessor::KnobBatchProcessor()
    : juce::Thread ("Knob sender")
{
    startThread (juce::Thread::Priority::high);
}

KnobBatchProcessor::~KnobBatchProcessor()
{
    signalThreadShouldExit();
    wake.raise();

    // Every wait of the thread, name resolution included, ends within the sockets' stop-check interval once
    // it is asked to exit: nothing the network does can hold this join.
    waitForThreadToExit (-1);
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

        if (! state.senderWoken)
        {
            state.senderWoken = true;
            wakesSender = true;
        }
    }

    // One release per request: the sending thread is asleep, or busy with the previous request and will
    // find these values when it is done.
    if (wakesSender)
        wake.raise();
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
void KnobBatchProcessor::run()
{
    for (;;)
    {
        // Asleep until enqueue() has values pending (or the destructor calls): nothing runs while nothing is.
        wake.wait();

        if (threadShouldExit())
            return;

        ++wakeUps;

        // The first value of a quiet period goes at once; later ones wait for their turn and are gathered.
        if (! waitForTurn())
            return;

        const auto taken = Clock::now();
        nextRequestAllowed = taken + std::chrono::milliseconds (windowMs);
        send (takePending(), nextRequestAllowed);
    }
}

bool KnobBatchProcessor::waitForTurn()
{
    // While values are pending enqueue() raises nothing, so only the destructor can end this wait early.
    if (Clock::now() < nextRequestAllowed)
        wake.waitUntil (nextRequestAllowed);

    return ! threadShouldExit();
}

KnobBatchProcessor::Request KnobBatchProcessor::takePending()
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
        values = state.values;
        taken = state.pending;
        addressBytes = state.deviceIpBytes;
        std::memcpy (address.data(), state.deviceIp.data(), addressBytes);
        port = state.httpPort;
        state.pending.fill (false);
        state.senderWoken = false;
    }

    return makeRequest (juce::String::fromUTF8 (address.data(), static_cast<int> (addressBytes)), port, values, taken);
}

/** The request goes out through our own socket code rather than juce::URL: on Linux the framework's curl
    backend holds every request back by 100 ms before sending it and rounds the connection time-out up to
    whole seconds. Here the request is exactly the text that was built, the connection time-out is 100 ms,
    and the destructor's stop is seen within the sockets' stop-check interval.

    The reply is never read, but the connection stays open until the unit begins to answer, for as long as
    that delays nothing: until the next request could go at the earliest. A unit that handles its
    connections side by side has then taken this request before the next one arrives. A unit that answered
    the previous request gets up to answerWaitMs, so that one late answer of a unit that normally answers
    does not let the next request overtake this one; a unit that answers late or never loses no time,
    since after its first miss it no longer gets that grace. */
void KnobBatchProcessor::send (const Request& request, Clock::time_point nextWindowEnd)
{
    const auto shouldStop = [this] { return threadShouldExit(); };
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

    auto waitEnd = nextWindowEnd;
    if (unitAnsweredLastTime)
        waitEnd = std::max (waitEnd, Clock::now() + std::chrono::milliseconds (answerWaitMs));

    // Whole milliseconds, rounded down, so that the wait never delays the next request.
    const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds> (waitEnd - Clock::now()).count();
    unitAnsweredLastTime = leftMs > 0 && stream.waitUntilReadable (static_cast<int> (leftMs), shouldStop) == sva::platform::SocketWait::ready;
}
