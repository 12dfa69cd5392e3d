#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace MVW
{

/** Receives the unit's knob reports on the report port, accepts them only from the unit's address, and
    posts them to the state tree together with a connection status that follows a 3000 ms heartbeat.
    It starts, restarts and stops its thread by itself as DEVICE_IP and DEVICE_PORT change. */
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

    static constexpr juce::uint32 heartbeatTimeoutMs = 3000;

private:
    bool bindSocket();
    void setConnectionStatus (bool isConnectedNow, const juce::String& reason);
    void processIncomingData (const juce::String& text, const juce::String& sender);

    void referValuesToTree();
    void captureAddressAndPort();
    void startOrStopForCurrentAddress();
    void stopReceiving (int timeoutMs);
    void shutDownSocket();

    std::unique_ptr<char[]> receiveBuffer;
    juce::AudioProcessorValueTreeState& apvts;
    juce::Value devicePort;
    std::unique_ptr<juce::DatagramSocket> socket;
    juce::Value deviceIp;
    juce::String senderAddress;
    std::atomic<bool> connected { false };
    std::atomic<int> boundPort { 0 };
    juce::Value knobsData;
    juce::Value compData;

    // The receiver thread must not read the tree: the message thread keeps these copies current.
    juce::CriticalSection addressLock;
    juce::String currentAddress;
    std::atomic<int> currentPort { 0 };

    // Guards replacing the socket (receiver thread) against shutting it down (message thread).
    juce::CriticalSection socketLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UDPReceiver)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UDPReceiver)
};

} // namespace MVW
