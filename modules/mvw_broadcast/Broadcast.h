#pragma once

#include "modules/mvw_broadcast/DiscoveryExchange.h"
#include "modules/mvw_broadcast/SharedWorkers.h"
#include "modules/state_tree/StateTreeAccess.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace MVW
{

/** Finds the units on the local network by UDP broadcast.

    One call of broadcastToAllInterfaces() is one search: it lists the host's IPv4 interfaces, takes part in
    a round of the process's discovery exchange for every interface address (the instances of a process
    share one exchange, so searches at about the same time send one datagram between them), waits until the
    round is over, and publishes the units found as the DEVICE_IP_LIST child of the state tree. The result members below hold
    the last search's units for the device finder and the reconnect job, which read them after a search has
    returned (under listLock, or through getResults()). */
class Broadcast : public juce::ValueTree::Listener
{
public:
    static constexpr int localPort = 4028;
    static constexpr int unitPort = 4029;
    static constexpr const char* discoveryText = "Ciao Mac ist hier";

    /** Adds the DEVICE_IP_LIST child to the tree (or adopts one that is there already). Message thread. */
    Broadcast (juce::String deviceName, juce::ValueTree& state);

    /** Stops a running search quickly: the exchanges notice within a few milliseconds. */
    ~Broadcast() override;

    /** One search; blocks the caller until every exchange has reported. Returns 1 when exchanges were run,
        whatever they found, and -1 when the interfaces cannot be read or none is usable. A second search
        waits for a running one to end. When the calling pool job is asked to exit, the search's waits end
        within a few tens of milliseconds. */
    int broadcastToAllInterfaces();

    /** One exchange: has the discovery datagram sent to the broadcast address from local port 4028, bound to
        localAddress (0: every local address), and collects replies until 0.5 s pass without a datagram
        (through the shared exchange, so a search of another instance at the same time shares it).
        Returns 1 (something arrived), -5 (a receive failed), -6 (nothing within 1 s) or 10 (the socket could
        not be set up, e.g. the port is taken). Publishes BROADCAST false when it ends. */
    int sendAndCollect (juce::uint32 broadcastAddress, juce::uint32 localAddress = 0);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Whether a reply text names the device as a whole word (case counts; no letter or digit may touch it). */
    static bool replyNamesDevice (const juce::String& replyText, const juce::String& deviceName);

    /** The ten characters that begin three characters after the first colon (fewer at the end of the text;
        without a colon, the characters at indices 2 to 11). */
    static juce::String serialFromReply (const juce::String& replyText);

    /** The serial number of a reply datagram that names the device, when it is printable; nothing for a
        reply that is not taken (another device, control characters in its serial number). */
    static std::optional<juce::String> serialOfReply (const char* bytes, std::size_t size, const juce::String& deviceName);

    /** The most units one search keeps; later replies from further units are ignored, except those that
        name the wanted serial number (below). The editor's menu lists 93 at most, and every unit kept is asked
        for its "/dinfo" page: 128 leaves room for every unit a menu can show plus stragglers, and keeps a
        flood's cost small and fixed. */
    static constexpr int maximumUnits = 128;

    /** How many units naming the wanted serial number are kept beyond maximumUnits: a flood of other units
        never hides the unit an instance is bound to, and one repeating the wanted serial stays bounded. */
    static constexpr int maximumWantedBeyondCap = 8;

    /** The serial number of the unit this instance is bound to (empty: none); its replies are kept however
        many other units answer. SERIAL in the state counts as wanted as well. Any thread. */
    void setWantedSerial (const juce::String& serial);

    /** The port of the discovery exchange while another program holds it, else 0, as published in the state
        (DISCOVERY_PORT_BUSY) after each search. */
    int getBusyDiscoveryPort() const noexcept { return busyPort.load(); }

    /** Runs the tasks on the process's shared broadcast workers, at most four at a time for all instances,
        started in the order given, and returns once every one has ended. A task must bound its own time and
        notice its caller's stop itself. A task the pool drops unrun (shut-down) counts as ended. */
    void runOnPool (std::vector<std::function<void()>> tasks);

    /** A copy of the last search's units, taken under listLock. */
    struct Results
    {
        int deviceCount = 0;
        juce::StringArray ipList, serialList;
        juce::String foundIp;
    };
    Results getResults() const;

    /** Runs one exchange on the broadcaster's pool and reports once with its outcome. */
    class BroadcastJob : public SharedWorkers::Job
    {
    public:
        using Callback = std::function<void (bool ok, const juce::String& ip, const juce::String& serial)>;

        BroadcastJob (juce::String name, Broadcast& owner, juce::uint32 broadcastAddress,
                      juce::uint32 localAddress, Callback onFinished);
        ~BroadcastJob() override;

        JobStatus runJob() override;

        Broadcast& owner;
        const juce::uint32 broadcastAddress; // host byte order
        const juce::uint32 localAddress;     // the interface address the exchange binds to
        Callback onFinished;

    private:
        void report (bool ok, const juce::String& ip, const juce::String& serial);
        bool reported = false;
    };

    // The last search's units: entries below deviceCount, in the order the replies were accepted. Entries
    // beyond deviceCount are left over from an earlier search. Guarded by listLock.
    int deviceCount = 0;
    juce::StringArray ipList;
    juce::StringArray serialList;
    juce::String foundIp;    // unit most recently accepted while SERIAL was empty; never cleared
    juce::String lastSerial; // serial number of the latest reply that named the device
    mutable juce::CriticalSection listLock;

    /** Held for the whole of a search. A caller that reads the result members after a search and must not
        see them restarted by another search may hold it around both (it is re-entrant). */
    juce::CriticalSection searchLock;

private:
    enum class SearchOutcome { none, noInterface, portBusy, nothingAnswered, unitsAnswered };

    void handleReply (const char* bytes, std::size_t size, juce::uint32 senderAddress);
    std::vector<int> runExchange (const std::vector<DiscoveryExchange::Target>& targets);
    void noteOutcome (SearchOutcome outcome);
    void logChangeOfOutcome (SearchOutcome outcome, const juce::StringArray& answering);
    void log (const juce::String& message, int line) const;
    void publishPropertyAsync (const juce::Identifier& property, const juce::var& value);
    void publishListSnapshotAsync();
    void rebuildDeviceList (const juce::StringArray& ips, const juce::StringArray& serials);
    bool stopRequested() const;

    const juce::String deviceName;
    std::shared_ptr<StateTreeAccess> stateAccess;
    juce::ValueTree& state;
    std::atomic<bool> abandonSearch { false };
    std::atomic<bool> shuttingDown { false };
    std::atomic<int> busyPort { 0 };
    juce::String wantedSerial; // guarded by listLock
    int keptBeyondCap = 0;     // guarded by listLock

    // What the last search came to, so that the log tells changes only (guarded by searchLock).
    SearchOutcome lastOutcome = SearchOutcome::none;
    juce::StringArray lastAnswering;

    SharedWorkers workers;
    DiscoveryExchange::User exchangeUser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcast)
    JUCE_DECLARE_NON_COPYABLE (Broadcast)
};

} // namespace MVW
