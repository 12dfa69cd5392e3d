#pragma once

#include "platform/WakeSignal.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

/** Carries parameter values to the unit: keeps the newest value of each knob and sends the pending values
    as one GET request of the unit's "/knob?" page (100 ms connection time-out, no redirects, the reply
    unread).

    The first value of a quiet period goes out at once. Values that follow within 5 ms of a request are
    gathered, and whatever is pending when those 5 ms are over goes out as the next request: a burst of
    changes costs at most one request per 5 ms, and a value overtaken in the meantime is never sent. While
    nothing is pending the sender's thread sleeps: no timer, no wake-ups, no message-thread callbacks.

    One thread sends the requests one after another, each on a connection of its own that is closed before
    the next request goes. So the unit receives a knob's values in the order they were set and at most one
    connection is ever open towards it. The reply is not read, and a unit that answers late or never gets
    its values as fast as one that answers at once (see send()).

    The knobs are the unit's knob numbers "0" to "7". They are held in eight fixed slots, so that enqueue()
    takes only a spin lock for a few stores, never allocates and never waits for the sending thread's work:
    it is called on the host's audio thread. The request lists the pending knobs in ascending order of ID,
    each value as the framework's default text of the number (255, 127.5). */
class KnobBatchProcessor : private juce::Thread
{
public:
    static constexpr int numKnobs = 8;
    static constexpr int windowMs = 5; // the least time between two requests
    static constexpr int connectionTimeoutMs = 100;
    static constexpr int answerWaitMs = 50; // how long a unit that answered the last request may take for the next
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

    /** What the sending thread has done so far (for tests and benchmarks). */
    struct Activity
    {
        int wakeUps = 0;       ///< times the thread woke up for values that had become pending
        int requests = 0;      ///< requests begun (connection attempts)
        int requestsSent = 0;  ///< requests whose bytes were all handed to a connection
    };

    /** Starts the sending thread, which sleeps until the first value arrives. Any thread. */
    KnobBatchProcessor();

    /** Stops the sending thread: a request under way is abandoned within a few tens of milliseconds.
        Values still pending are dropped unsent. */
    ~KnobBatchProcessor() override;

    /** Stores the value under the knob (replacing a pending one), makes the address and port those of the
        next request, and wakes the sending thread if nothing was pending. Any thread, the audio thread
        included: no allocation, one short spin lock, and at most one semaphore release per request. An ID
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

    /** Told, on the sending thread, of each knob value whose request reached the unit (a connection was made
        and the whole request handed to it). Set it before the first enqueue(); the hook must be quick. */
    using DeliveryHook = std::function<void (int knob, float value)>;
    void setDeliveryHook (DeliveryHook hook);

private:
    using Clock = sva::platform::WakeSignal::Clock;

    struct Pending
    {
        std::array<float, numKnobs> values {};
        std::array<bool, numKnobs> pending {};
        std::array<char, maxAddressBytes + 1> deviceIp {};
        size_t deviceIpBytes = 0;
        int httpPort = 80;
        bool senderWoken = false; // values are pending and the sending thread has been woken for them
    };

    void run() override;

    /** Sleeps until the next request may go (windowMs after the previous one was taken); false when the
        sender is stopping. */
    bool waitForTurn();

    /** Takes every pending value, with the latest address and port; the next value wakes the thread again. */
    Request takePending();

    /** Sends the request; the next one cannot go before `nextWindowEnd`. */
    void send (const Request& request, Clock::time_point nextWindowEnd);

    juce::SpinLock lock;
    Pending state;
    sva::platform::WakeSignal wake;

    // The sending thread's own.
    bool unitAnsweredLastTime = false;
    Clock::time_point nextRequestAllowed {};
    juce::SpinLock hookLock;
    DeliveryHook deliveryHook;
    std::atomic<int> wakeUps { 0 }, requests { 0 }, requestsSent { 0 };

    JUCE_DECLARE_NON_COPYABLE (KnobBatchProcessor)
};
