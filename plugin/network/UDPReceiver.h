#pragma once

#include "plugin/network/LatestReportSlot.h"
#include "plugin/network/ReportPortRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace MVW
{

/** Receives the unit's knob reports on the report port, accepts them only from the unit's address, and
    posts them to the state tree together with a connection status that follows a 3000 ms heartbeat.

    Every receiver of the process that listens on the same port shares one socket (ReportPortRegistry), so
    that each hears every report of its own unit. The receiver's thread joins and leaves ports as DEVICE_IP
    and DEVICE_PORT change; the message thread only tells it to, and never waits for it. At most one report
    waits for the message thread at a time: a newer one replaces it. */
class UDPReceiver : public juce::Thread,
                    public juce::ValueTree::Listener
{
public:
    explicit UDPReceiver (juce::AudioProcessorValueTreeState& state);
    ~UDPReceiver() override;

    void run() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** Whether a report arrived within the heartbeat (the status last posted). */
    bool isConnected() const noexcept { return connected.load(); }

    /** The port of the latest successful bind, 0 before any. */
    int getBoundPort() const noexcept { return boundPort.load(); }

    /** The port whose reports the receiver hears now; 0 while it hears none (stopped, or the bind failed). */
    int getListeningPort() const noexcept { return listeningPort.load(); }

    /** The port that another program on this computer holds while this receiver wants it; 0 when none. */
    int getBusyPort() const noexcept { return busyPort.load(); }

    /** When the latest report of the unit arrived (milliseconds since 1970), 0 before the first. */
    juce::int64 getLastReportTime() const noexcept { return lastReportTime.load(); }

    /** The report that waits for the message thread. */
    const LatestReportSlot& getPendingReport() const noexcept { return pendingReport; }

    static constexpr juce::uint32 heartbeatTimeoutMs = 3000;

    /** How often a port that another program holds is tried again, so that it is ours once it is free. */
    static constexpr int busyPortRetryMs = 2000;

private:
    struct WantedPort
    {
        juce::String address;
        int port = 0;
        int generation = 0;
    };

    bool bindSocket (int port);
    void leavePort();
    bool followWantedPort (const WantedPort& wanted);
    WantedPort readWantedPort() const;

    void setConnectionStatus (bool isConnectedNow, const juce::String& reason);
    void setBusyPort (int port);
    void datagramArrived (const char* data, int size, const juce::String& sender);
    void processIncomingData (const juce::String& text, const juce::String& sender);
    void applyPendingReport();

    void referValuesToTree();
    void captureAddressAndPort();
    void startOrStopForCurrentAddress();

    juce::AudioProcessorValueTreeState& apvts;
    juce::Value devicePort;
    std::unique_ptr<ReportSubscription> socket;
    juce::Value deviceIp;
    std::atomic<bool> connected { false };
    std::atomic<int> boundPort { 0 };
    std::atomic<int> listeningPort { 0 };
    std::atomic<int> busyPort { 0 };
    std::atomic<juce::int64> lastReportTime { 0 };
    juce::Value knobsData;
    juce::Value compData;

    // The receiver's threads must not read the tree: the message thread keeps these copies current, and
    // counts each change of address or port that the receiver thread has to follow.
    mutable juce::CriticalSection addressLock;
    juce::String currentAddress;
    int currentPort = 0;
    int wantedGeneration = 0;

    // Set by the port's thread for each accepted report, taken by the receiver thread for the heartbeat.
    std::atomic<bool> reportSeen { false };
    std::atomic<bool> portRebound { false };

    LatestReportSlot pendingReport;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UDPReceiver)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UDPReceiver)
};

} // namespace MVW
