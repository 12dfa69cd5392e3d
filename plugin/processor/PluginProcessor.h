#pragma once

#include "modules/state_tree/StateTreeAccess.h"
#include "plugin/network/UDPReceiver.h"
#include "plugin/network/KnobBatchProcessor.h"
#include "plugin/processor/LayoutEntries.h"
#include "plugin/processor/MessageThreadAccess.h"
#include "plugin/processor/OwedKnobs.h"
#include "plugin/processor/ProcessorWorkers.h"
#include "plugin/processor/SupersedingTasks.h"
#include "plugin/processor/UnitBinding.h"
#include "platform/XErrorContainment.h"
#include "plugin/processor/UnitLinks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Service { class PresetManager; }

namespace MVW
{

class Broadcast;
class DeviceFinder;
class TcpIp;

/** The plug-in's processor: passes audio through, holds the parameters and the shared state tree, and owns
    everything that talks to the unit. Every deliverable creates one per plug-in instance. */
class PluginProcessor : public juce::AudioProcessor,
                        public juce::Timer,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::ValueTree::Listener
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    /** Called by the editor's maker, on the message thread, before each editor is made: from then on until the
        processor goes, X errors of the framework's own connection (`display`, a Display*) stay away from the
        host's error handler. */
    void containWindowSystemErrors (void* display);
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void timerCallback() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The widest layout the plug-in passes through (a VST2 keeps to mono and stereo). */
    static constexpr int maximumChannels = 16;

    /** The result of a reconnect job, handed to the message thread by value. */
    struct ReconnectResult
    {
        juce::String ip, serial;
        int port = 0;
        int choiceGeneration = 0; // the user's choice of unit that was current when the job started
    };

    /** Starts one reconnect job unless one is pending (Reconnect.cpp). */
    void kickReconnect (bool searchFirst = false);
    /** The reconnect job's body: runs on a reconnectPool thread. */
    void attemptReconnect (bool searchFirst);
    /** Applies a job's result: message thread. */
    void applyReconnectResult (const ReconnectResult& result);
    /** Binds the plug-in to the unit at this address (message thread). currentIp holds the address at once;
        the reachability probe runs on a worker and its outcome is applied on the message thread, after
        which currentIp is empty when nothing answered there and whenChecked (if given) is told whether the
        unit answered. A newer call supersedes one still checking: the older outcome changes nothing and
        its whenChecked is not called. An empty address only forgets the binding. */
    void connectTo (const juce::String& ip, std::function<void (bool answered)> whenChecked = {});
    /** Forgets the current unit and searches again at once (message thread). */
    void rescanDevices();

    /** The serial number a choice among units prefers (the restored project's, else the last bound unit's),
        for any thread. */
    juce::String getKnownSerial() const;
    void setKnownSerial (const juce::String& serial);

    /** The serial number of the unit this instance has been bound to, for any thread; empty before its first
        binding. Once it is set, no search binds another unit: while that unit is away the plug-in waits for it
        (its serial number stays in SERIAL, its last address in DEVICE_IP) and keeps looking for it. Only the
        user's choice (connectTo from the menu, a rescan) lets a search take a unit with another serial
        number; a restored state that names another unit makes the instance wait for that one (UnitBinding). */
    juce::String getOwnUnitSerial() const;

    /** Applies a report text of the unit at this address (UnitReports.cpp): message thread. */
    void processJson (const juce::String& text, const juce::String& address);
    void setParameterFromDevice (int knobNumber, float value);
    void setKnobFromDevice (int knobNumber, float value);

    // Declared first so that it goes last: set by the destructor when a host destroys the plug-in off the
    // message thread, it holds the message thread while every member that listens to the tree goes.
    std::optional<MessageThreadAccess> destructionAccess;

    juce::AudioProcessorValueTreeState apvts;
    std::shared_ptr<StateTreeAccess> treeMirror = StateTreeAccess::of (apvts.state); // for reads off the message thread
    OwedKnobs owedKnobs { apvts };                         // what the unit has yet to show after an outage
    juce::String deviceName { "SVA" };
    juce::String currentIp;
    // Both run on the worker threads that the process's instances share (ProcessorWorkers).
    ProcessorWorkers reconnectPool { 3 };
    ProcessorWorkers networkTasks { 1 }; // network waits that must not block the message thread, in order
    SupersedingTasks unitChecks;          // binding probes and restored-state checks, newest wins
    juce::CriticalSection reconnectSearchLock; // a reconnect job's search and its read of the results
    std::unique_ptr<DeviceFinder> deviceFinder;
    std::unique_ptr<TcpIp> tcpIp;
    std::unique_ptr<Broadcast> broadcast;
    std::unique_ptr<UDPReceiver> udpReceiver;
    std::unique_ptr<Service::PresetManager> presetManager;
    juce::Value pluginInitValue;
    std::atomic<bool> reconnectPending { false };
    std::atomic<bool> applyingReconnectResult { false };
    std::int64_t lastReconnectStartMs = 0;
    UnitBinding binding; // which unit this instance follows, and where its values may go
    bool stateRestored = false;
    juce::OwnedArray<KnobLayoutEntry> knobLayouts;
    juce::OwnedArray<ButtonLayoutEntry> buttonLayouts;
    KnobBatchProcessor knobBatch;

private:
    void setupDeviceLink();
    void saveDeviceSettings();
    static void saveDeviceSettings (const juce::ValueTree& deviceList, const juce::String& ip,
                                    const juce::String& serial, const juce::String& folderPath);
    void fillLayoutTables();
    void handleConnectionProperty (juce::ValueTree& tree, const juce::Identifier& property);
    void checkSilentUnit (bool reportPortBusy = false);
    void followUnitLink (const juce::String& ip, const juce::String& serial);
    void applyUnitCheck (const juce::String& ip, const UnitLinks::Check& check);
    void watchForOwnUnit();
    juce::String searchForMovedUnit (const juce::String& boundIp, const juce::String& serial);
    void updateConnectionFlag();
    int readReportPortOf (const juce::String& ip);
    bool reportsMissing() const;
    bool holdsSettledBinding() const;
    void forgetUnitAndSearch();
    void startBinding (const juce::String& ip, const std::optional<ReconnectResult>& fromReconnect,
                       std::function<void (bool answered)> whenChecked);
    void finishBinding (const juce::String& ip, bool answered, const std::optional<ReconnectResult>& fromReconnect,
                        const juce::String& serialRead);
    void listBoundUnit (const juce::String& ip, const juce::String& serial);
    void finishReconnectResult (const ReconnectResult& result);
    void finishRestoreCheck (bool boundToRightUnit, const std::vector<std::pair<juce::String, float>>& restoredValues,
                             bool namesUnit);
    bool holdBackForRestore (const juce::String& parameterId);
    void sendToUnit (const juce::String& parameterID, float newValue);
    void handleReportProperty (juce::ValueTree& tree, const juce::Identifier& property);
    void followBusyReportPort (const juce::Identifier& property);
    void sendValuesOwed (const std::array<bool, OwedKnobs::numKnobs>& knobs);
    void recordOverride (int knobNumber, bool overridden);
    bool isEchoOfUnitValue (const juce::String& parameterId) const;

    // From the first editor on: X errors of the framework's own connection stay away from the host's handler.
    std::unique_ptr<sva::platform::XErrorContainment> editorXErrors;

    std::atomic<int> knobBeingAppliedFromUnit { -1 }; // written on the message thread only
    bool reconnectBindingInFlight = false; // the binding being checked came from a reconnect result
    bool bindingChecking = false;          // currentIp is set, its unit not yet checked (message thread)
    std::int64_t boundAtMs = 0;            // when the latest binding was made (message thread)

    /** A pause that starts at a second after a change and doubles with each step up to five seconds, so
        that a unit just gone is looked for soon and a unit long away costs one request every 5 s. */
    struct Backoff
    {
        static constexpr std::int64_t firstMs = 1000, longestMs = 5000;
        std::int64_t current = firstMs;
        std::int64_t intervalMs() const noexcept { return current; }
        void stepped() noexcept { current = std::min (current * 2, longestMs); }
        void reset() noexcept { current = firstMs; }
    };
    Backoff awaitBackoff;  // between searches for the unit this instance follows, while it is away
    bool reportPortWasBusy = false;       // REPORT_PORT_BUSY as last seen (message thread)

    // The bound unit's link, shared with every instance of the process that follows it: its checks while
    // reports are missing, and their cadence (message thread).
    std::unique_ptr<UnitLinks::Membership> unitLink;
    std::unique_ptr<UnitLinks::Watch> unitWatch; // while the unit is away: a search of any instance hearing it

    /** The unit and preset a restored state named, written into every saved state until the instance is
        bound to another unit or the user chooses one: a project opened away from its unit and saved again
        still names it. Under restoredIdentityLock. */
    struct RestoredIdentity
    {
        juce::String serial, presetName;
        int choiceGeneration = 0;
    };
    juce::CriticalSection restoredIdentityLock;
    std::optional<RestoredIdentity> restoredIdentity;
    void rememberRestoredIdentity (const juce::String& serial, const juce::String& presetName);
    void keepRestoredIdentity (juce::ValueTree& savedState);

    // While a restored state's values are applied, the changes they would send to the unit are noted here
    // instead (only on the restoring thread); the restore's check then decides whether they go out.
    std::atomic<juce::Thread::ThreadID> restoringThread { nullptr };
    juce::CriticalSection heldBackLock;
    juce::StringArray heldBackIds;
    // Knobs whose restored values the unit's last report must not replace while the restore's check takes it
    // (message thread only).
    std::array<bool, OwedKnobs::numKnobs> restoredValueStands {};

    // Made once, so that calls posted by jobs all share it: the destructor clears the master first, and
    // no job can make a fresh (valid) reference afterwards.
    juce::WeakReference<PluginProcessor> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

} // namespace MVW
