#pragma once

#include "modules/mvw_broadcast/Broadcast.h"
#include "modules/logging/DiagnosticLog.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "tests/support/NetTopology.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sva::test
{

/** A UDP socket bound to a port on every address of the test's own network (as another program would hold
    it), closed when released or destroyed. */
struct PortHolder
{
    explicit PortHolder (int port)
    {
        fd = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons (static_cast<uint16_t> (port));
        local.sin_addr.s_addr = htonl (INADDR_ANY);
        bound = fd >= 0 && bind (fd, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) == 0;
    }
    ~PortHolder() { release(); }
    PortHolder (const PortHolder&) = delete;
    PortHolder& operator= (const PortHolder&) = delete;

    void release()
    {
        if (fd >= 0)
            close (fd);
        fd = -1;
    }

    int fd = -1;
    bool bound = false;
};

/** Records the property changes of a tree's root, in order. */
struct RootChangeRecorder : public juce::ValueTree::Listener
{
    explicit RootChangeRecorder (juce::ValueTree& treeToWatch) : tree (treeToWatch) { tree.addListener (this); }
    ~RootChangeRecorder() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
    {
        if (changed == tree)
            changes.emplace_back (property.toString(), changed.getProperty (property));
    }

    /** The values a property took, in order. */
    juce::Array<juce::var> valuesOf (const juce::Identifier& property) const
    {
        juce::Array<juce::var> values;
        for (const auto& change : changes)
            if (change.first == property.toString())
                values.add (change.second);
        return values;
    }

    juce::ValueTree& tree;
    std::vector<std::pair<juce::String, juce::var>> changes;
};

/** The lines of this process's diagnostic log for the device name "SVA". */
inline juce::StringArray diagnosticLogLines()
{
    const auto file = MVW::DiagnosticLog::folderFor ("SVA").getChildFile (MVW::DiagnosticLog::fileName());
    juce::StringArray lines;
    if (file.existsAsFile())
        lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

/** The log lines written since it was made (the log is shared by every test of one process). */
struct NewLogLines
{
    juce::StringArray get() const
    {
        auto lines = diagnosticLogLines();
        lines.removeRange (0, before);
        return lines;
    }

    const int before = diagnosticLogLines().size();
};

/** Runs a blocking call on a worker thread (as the plug-in's reconnect pool does) while the test's message
    thread keeps dispatching the writes that the call posts. */
class BlockingCall
{
public:
    ~BlockingCall() { pool.removeAllJobs (true, 20000); }

    /** Starts the call; finished() tells when it has returned. */
    void start (std::function<int()> call)
    {
        result = INT_MIN;
        pool.addJob ([this, call = std::move (call)] { result = call(); });
    }

    bool finished() const { return result.load() != INT_MIN; }

    /** Runs the call to its end with a generous deadline, lets posted writes land, and returns its result. */
    int run (std::function<int()> call, int timeoutMs = 30000)
    {
        start (std::move (call));
        MessageThread::pumpUntil ([this] { return finished(); }, timeoutMs);
        MessageThread::pumpFor (50);
        return result.load();
    }

    juce::ThreadPool pool { 2 };
    std::atomic<int> result { INT_MIN };
};

/** A broadcaster on a plain state tree, with a topology to put units into. */
class BroadcastFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state.setProperty (DEVICE_NAME, "SVA", nullptr);
        broadcast = std::make_unique<MVW::Broadcast> ("SVA", state);
    }

    void TearDown() override
    {
        calls.pool.removeAllJobs (true, 20000);
        broadcast.reset();
        MessageThread::pumpFor (20);
    }

    int search() { return calls.run ([this] { return broadcast->broadcastToAllInterfaces(); }); }

    /** The (address, serial) pairs of the tree's device list, in order. */
    std::vector<std::pair<juce::String, juce::String>> listedUnits() const
    {
        std::vector<std::pair<juce::String, juce::String>> units;
        const auto list = state.getChildWithName (DEVICE_IP_LIST);
        for (const auto& entry : list)
            units.emplace_back (entry.getProperty (DEVICE_IP).toString(), entry.getProperty (SERIAL).toString());
        return units;
    }

    /** A peer on a subnet (added first unless told otherwise) that runs the simulated unit with the given
        serial number and further options. */
    ChildProcess* unitOn (int subnet, int host, const std::string& serial, bool addSubnet = true,
                          const std::vector<std::string>& options = {})
    {
#ifdef SVA_UNIT_PATH
        if (addSubnet && ! topology.addSubnet (subnet))
            return nullptr;
        const auto* peer = topology.addPeer (subnet, host);
        if (peer == nullptr)
            return nullptr;
        std::vector<std::string> arguments { "--serial", serial };
        arguments.insert (arguments.end(), options.begin(), options.end());
        return topology.startUnit (*peer, SVA_UNIT_PATH, arguments);
#else
        juce::ignoreUnused (subnet, host, serial, addSubnet, options);
        return nullptr;
#endif
    }

    NetTopology topology;
    juce::ValueTree state { "SVA" };
    std::unique_ptr<MVW::Broadcast> broadcast;
    BlockingCall calls;
};

#ifdef SVA_UNIT_PATH
 #define SVA_REQUIRE_UNIT()
#else
 #define SVA_REQUIRE_UNIT() GTEST_SKIP() << "the simulated unit (sva-unit) is not part of this build"
#endif

} // namespace sva::test
