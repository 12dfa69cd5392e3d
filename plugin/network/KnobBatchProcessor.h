#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>

/** Carries parameter values to the unit: keeps the newest value of each knob and, every 5 ms, turns all
    pending values into one GET request of the unit's "/knob?" page, which a pool of 4 threads sends
    (100 ms connection time-out, no redirects) without reading the reply.

    The knobs are the unit's knob numbers "0" to "7". They are held in eight fixed slots, so that enqueue()
    takes only a spin lock for a few stores and never allocates: it is called on the host's audio thread.
    The request lists the pending knobs in ascending order of ID, each value as the framework's default
    text of the number (255, 127.5).

    A knob whose previous request is still on its way stays pending (newer values replace its value) until
    that request has ended, so two requests can never carry the same knob at once: the unit cannot receive
    an older value after a newer one, and an unreachable unit cannot pile up requests. */
class KnobBatchProcessor : public juce::Timer
{
public:
    static constexpr int numKnobs = 8;
    static constexpr int tickIntervalMs = 5;
    static constexpr int numRequestThreads = 4;
    static constexpr int connectionTimeoutMs = 100;
    static constexpr int replyWaitMs = 1000;    // how long a request waits for the unit's answer to begin
    static constexpr int maxAddressBytes = 255; // a DNS name has at most 253 characters

    /** One knob request: where it goes and what it asks for. */
    struct Request
    {
        std::string host;
        int port = 80;
        std::string target; ///< "/knob?" and the pairs, e.g. "/knob?1/127.5/3/255"

        /** "http://" + host + ":" + port + target. */
        juce::String url() const;

        /** The bytes sent: the GET line for the target, the Host line and "Connection: close". */
        std::string httpHead() const;
    };

    /** Starts the 5 ms timer: the sender is live from here on. Message thread. */
    KnobBatchProcessor();

    /** Stops the timer, then removes the requests, interrupting running ones and giving them 100 ms.
        Values still pending are dropped unsent. */
    ~KnobBatchProcessor() override;

    /** Stores the value under the knob (replacing a pending one) and makes the address and port those of
        the next request. Any thread, the audio thread included: no allocation, one short spin lock.
        An ID that is not a knob number from "0" to "7", or an address longer than maxAddressBytes, is
        ignored. */
    void enqueue (const juce::String& parameterId, float value, const juce::String& deviceIp, int httpPort);

    /** The request for an address, a port and the values of the knobs marked pending, in ascending order of
        knob, each value as the framework's default text of the number. Nothing is escaped. */
    static Request makeRequest (const juce::String& deviceIp, int httpPort,
                                const std::array<float, numKnobs>& values,
                                const std::array<bool, numKnobs>& pending);

    /** The request as a URL: "http://" + address + ":" + port + "/knob?" + pairs joined by "/". */
    static juce::String buildRequest (const juce::String& deviceIp, int httpPort,
                                      const std::array<float, numKnobs>& values,
                                      const std::array<bool, numKnobs>& pending);

    /** The knob number of a parameter ID, or -1. */
    static int knobIndex (const juce::String& parameterId) noexcept;

    /** The number of requests that are queued or being sent (for tests and benchmarks). */
    int getNumRequestsInFlight() const;

private:
    void timerCallback() override;

    struct Pending
    {
        std::array<float, numKnobs> values {};
        std::array<bool, numKnobs> pending {};
        std::array<bool, numKnobs> inFlight {};
        std::array<char, maxAddressBytes + 1> deviceIp {};
        int httpPort = 80;
    };

    /** Shared with the request jobs, which clear their knobs' in-flight marks when they end. */
    struct Shared
    {
        juce::SpinLock lock;
        Pending state;
    };

    class RequestJob;

    std::shared_ptr<Shared> shared;
    juce::ThreadPool requestPool { numRequestThreads };

    JUCE_DECLARE_NON_COPYABLE (KnobBatchProcessor)
};
