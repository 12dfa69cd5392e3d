#include "plugin/network/KnobBatchProcessor.h"
#include "platform/Sockets.h"

#include <cstring>

/** Sends one request; on its way out it frees its knobs for the next request.

    The request goes out through our own socket code rather than juce::URL: on Linux the framework's curl
    backend holds every request back by 100 ms before sending it and rounds the connection time-out up to
    whole seconds, which would make each knob change arrive twenty ticks late. Here the request is exactly
    the text that was built, the connection time-out is 100 ms, and every wait ends within a few tens of
    milliseconds when the sender is destroyed. */
class KnobBatchProcessor::RequestJob : public juce::ThreadPoolJob
{
public:
    RequestJob (Request requestToSend, std::shared_ptr<Shared> sharedState, std::array<bool, numKnobs> knobsCarried)
        : juce::ThreadPoolJob ("Knob request"),
          request (std::move (requestToSend)),
          shared (std::move (sharedState)),
          knobs (knobsCarried)
    {
    }

    // A job removed before it ran must free its knobs too, or they would never be sent again.
    ~RequestJob() override { releaseKnobs(); }

    JobStatus runJob() override
    {
        const auto shouldStop = [this] { return shouldExit(); };
        sva::platform::TcpStream stream;

        if (stream.connect (request.host, request.port, connectionTimeoutMs, shouldStop) == sva::platform::SocketWait::ready)
        {
            const auto head = request.httpHead();

            // The reply is not read; waiting for it to begin means the unit has taken this request before the
            // next one for the same knob goes out, so the unit sees the values in order.
            if (stream.sendAll (head.data(), head.size(), connectionTimeoutMs, shouldStop) == sva::platform::SocketWait::ready)
                stream.waitUntilReadable (replyWaitMs, shouldStop);
        }

        releaseKnobs();
        return jobHasFinished;
    }

private:
    void releaseKnobs()
    {
        if (released)
            return;

        released = true;
        const juce::SpinLock::ScopedLockType sl (shared->lock);
        for (size_t i = 0; i < (size_t) numKnobs; ++i)
            if (knobs[i])
                shared->state.inFlight[i] = false;
    }

    const Request request;
    const std::shared_ptr<Shared> shared;
    const std::array<bool, numKnobs> knobs;
    bool released = false;
};

//==============================================================================
KnobBatchProcessor::KnobBatchProcessor()
    : shared (std::make_shared<Shared>())
{
    startTimer (tickIntervalMs);
}

KnobBatchProcessor::~KnobBatchProcessor()
{
    stopTimer();
    requestPool.removeAllJobs (true, 100);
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

    const juce::SpinLock::ScopedLockType sl (shared->lock);
    auto& state = shared->state;
    state.values[(size_t) index] = value;
    state.pending[(size_t) index] = true;
    std::memcpy (state.deviceIp.data(), address, addressBytes);
    state.deviceIp[addressBytes] = 0;
    state.httpPort = httpPort;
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

    return { deviceIp.toStdString(), httpPort, target.toStdString() };
}

juce::String KnobBatchProcessor::buildRequest (const juce::String& deviceIp, int httpPort,
                                               const std::array<float, numKnobs>& values,
                                               const std::array<bool, numKnobs>& pending)
{
    return makeRequest (deviceIp, httpPort, values, pending).url();
}

int KnobBatchProcessor::getNumRequestsInFlight() const
{
    return requestPool.getNumJobs();
}

void KnobBatchProcessor::timerCallback()
{
    std::array<float, numKnobs> values {};
    std::array<bool, numKnobs> taken {};
    std::array<char, maxAddressBytes + 1> address {};
    int port = 80;
    bool any = false;

    // Only copies under the lock; the text is built and the job queued after it, so enqueue() never
    // waits for an allocation here.
    {
        const juce::SpinLock::ScopedLockType sl (shared->lock);
        auto& state = shared->state;

        for (size_t i = 0; i < (size_t) numKnobs; ++i)
        {
            if (state.pending[i] && ! state.inFlight[i])
            {
                values[i] = state.values[i];
                taken[i] = true;
                state.pending[i] = false;
                state.inFlight[i] = true;
                any = true;
            }
        }

        if (! any)
            return;

        address = state.deviceIp;
        port = state.httpPort;
    }

    requestPool.addJob (new RequestJob (makeRequest (juce::String::fromUTF8 (address.data()), port, values, taken), shared, taken),
                        true);
}
