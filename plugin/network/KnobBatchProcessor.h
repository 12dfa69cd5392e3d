#pragma once

#include "platform/Sockets.h"
#include "platform/WakeSignal.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class KnobSendPool;

/** Carries parameter values to the unit: keeps the newest value of each knob and sends the pending values
    as one GET request of the unit's "/knob?" page (100 ms connection time-out, no redirects, the reply
    unread).

    The first value of a quiet period goes out at once. Values that follow within 5 ms of a request are
    gathered, and whatever is pending when those 5 ms are over goes out as the next request: a burst of
    changes costs at most one request per 5 ms, and a value overtaken in the meantime is never sent.

    One request at a time: the next one goes only once the unit has begun to answer the previous one (its
    first reply bytes, or its close of the connection), or the previous request's wait has run out (see
    answerWaitMs), or its connection failed. A unit that handles its connections side by side has therefore
    taken a knob's earlier value before the later one reaches it; values that became pending meanwhile go
    together in the next request, with their newest values.

    The requests are sent by the process's KnobSendPool: a sender with nothing pending holds no thread, and
    all instances share a few. The knobs are the unit's knob numbers "0" to "7", held in eight fixed slots,
    so that enqueue() takes only a spin lock for a few stores, never allocates and never waits for the
    network: it is called on the host's audio thread. The request lists the pending knobs in ascending order
    of ID, each value as the framework's default text of the number (255, 127.5). */
class KnobBatchProcessor
{
public:
    static constexpr int numKnobs = 8;
    static constexpr int windowMs = 5; // the least time between two requests
    static constexpr int connectionTimeoutMs = 100;
    /** How long the next request waits for the unit to begin answering the previous one, when the unit
        answered the request before that in time; a unit that did not (it answers late or never) gets
        silentUnitWaitMs, until it answers in time again. A new address starts with answerWaitMs. */
    static constexpr int answerWaitMs = 1000;
    static constexpr int silentUnitWaitMs = 100;
    static constexpr int maxAddressBytes = 255; // a DNS name has at most 253 characters

    /** One knob request: where it goes and what it asks for. */
    struct Request
    {
        std::string host;
        int port = 80;
        std::string target; ///< "/knob?" and the pairs, e.g. "/knob?1/127.5/3/255"
        std::array<float, numKnobs> values {}; ///< the values asked for, where pending
        std::array<bool, numKnobs> pending {};

        /** "http://" + host + ":" + port + target. */
        juce::String url() const;

        /** The bytes sent: the GET line for the target, the Host line and "Connection: close". */
        std::string httpHead() const;
    };

    /** What the sender has done so far (for tests and benchmarks). */
    struct Activity
    {
        int wakeUps = 0;       ///< times values that had become pending were taken up for a request
        int requests = 0;      ///< requests begun (connection attempts)
        int requestsSent = 0;  ///< requests whose bytes were all handed to a connection
    };

    /** Joins the process's send pool (starting one of its threads when it has fewer than senders, up to
        its limit). Any thread but the audio thread. */
    KnobBatchProcessor();

    /** A request under way is abandoned within a few tens of milliseconds, and the pool's worker that sent
        it is waited for; values still pending are dropped unsent. */
    ~KnobBatchProcessor();

    /** Stores the value under the knob (replacing a pending one), makes the address and port those of the
        next request, and wakes the pool when no worker has the sender in hand. Any thread, the audio
        thread included: no allocation, one short spin lock, and at most one semaphore release per busy
        stretch of the sender. An ID
        that is not a knob number from "0" to "7", or an address longer than maxAddressBytes, is ignored. */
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

    Activity getActivity() const noexcept;

    /** Told, on the pool's worker that sent it, of each knob value whose request reached the unit (a
        connection was made and the whole request handed to it). Set it before the first enqueue(); the hook
        must be quick. */
    using DeliveryHook = std::function<void (int knob, float value)>;
    void setDeliveryHook (DeliveryHook hook);

private:
    friend class KnobSendPool;
    using Clock = sva::platform::WakeSignal::Clock;

    struct Pending
    {
        std::array<float, numKnobs> values {};
        std::array<bool, numKnobs> pending {};
        std::array<char, maxAddressBytes + 1> deviceIp {};
        size_t deviceIpBytes = 0;
        int httpPort = 80;
        bool scheduled = false; // values are pending, or a worker serves the sender and has not let it go
    };

    /** On a pool worker: sends requests, one at a time, until nothing is pending and the last request is
        settled, or until shouldStop. */
    void serve (const sva::platform::ShouldStop& shouldStop);

    /** Whether a worker should take the sender up. Pool's lock held. */
    bool wantsService() noexcept;
    bool isStopping() const noexcept { return stopping.load(); }

    /** Waits until the unit begins to answer the request under way, or its time runs out; then closes it. */
    void settleRequestUnderWay (const sva::platform::ShouldStop& shouldStop);

    /** Sleeps until the next request may go (windowMs after the previous one was taken); false on a stop. */
    bool waitForTurn (const sva::platform::ShouldStop& shouldStop);

    /** Takes every pending value, with the latest address and port. With nothing pending it returns
        false and lets the next value wake the pool again. */
    bool takePending (Request& request);

    /** Sends the request; when its bytes are out, it is the request under way. */
    void send (const Request& request, const sva::platform::ShouldStop& shouldStop);

    juce::SpinLock lock;
    Pending state;
    std::atomic<bool> stopping { false };

    // The serving worker's own (one worker at a time, handed on under the pool's lock).
    sva::platform::TcpStream underWay;
    Clock::time_point underWayUntil {};
    bool unitAnsweredLastTime = true;
    std::string lastHost;
    int lastPort = 0;
    Clock::time_point nextRequestAllowed {};

    juce::SpinLock hookLock;
    DeliveryHook deliveryHook;
    std::atomic<int> wakeUps { 0 }, requests { 0 }, requestsSent { 0 };

    std::shared_ptr<KnobSendPool> pool; // last: joined once the rest is in place, left first

    JUCE_DECLARE_NON_COPYABLE (KnobBatchProcessor)
};
