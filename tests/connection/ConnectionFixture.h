#pragma once

#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/ConnectionStatusRecorder.h"
#include "tests/support/MessageThread.h"
#include "tests/support/NetTopology.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sva::test
{

/** One subnet (10.77.1.0/24, the plug-in's host at 10.77.1.1) with simulated units in peer namespaces. */
class ConnectionFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Starts a unit at 10.77.1.host with the serial number and extra options; nullptr (with a failure) when
        it cannot start. */
    ChildProcess* startUnit (int host, const std::string& serial, std::vector<std::string> options = {});

    /** Whether the processor is bound to the address, with its report port known (no waiting). */
    static bool isBoundTo (MVW::PluginProcessor& processor, const juce::String& ip);

    /** Waits until the processor is bound to the address, with its report port known. */
    bool waitUntilBoundTo (MVW::PluginProcessor& processor, const juce::String& ip, int timeoutMs = 30000);

    /** The knob values (ID -> value text) that the unit has received so far, the latest for each ID. */
    static std::map<std::string, std::string> knobValuesReceived (ChildProcess& unit);

    /** Lets the unit's output be read while the message loop runs, until the predicate holds. */
    static bool pumpReadingUnit (ChildProcess& unit, const std::function<bool()>& predicate, int timeoutMs);

    static void setPlainValue (MVW::PluginProcessor& processor, const char* id, float value);
    static float plainValue (MVW::PluginProcessor& processor, const char* id);

public:
    /** A project's knob values: the ID, the plain value, and the text in which it reaches the unit. */
    struct KnobValue { const char* id; float value; const char* asSent; };
    static const std::vector<KnobValue>& projectValues();

    /** A host state with projectValues() that names the unit with this serial number. */
    static juce::MemoryBlock stateNaming (const juce::String& serial);

protected:

    /** Takes the network link of the unit (or peer) at 10.77.1.host down: from now on it answers nothing. */
    bool cutLink (int host);

    std::unique_ptr<NetTopology> topology;
    std::map<int, const NetTopology::Peer*> peers;
};

} // namespace sva::test

#if defined (_WIN32)
 // Under Wine the agent beside it builds the topology and runs the Linux simulated unit in it.
 #define SVA_UNIT_PATH ::sva::test::simulatedUnitPath()
 #define SVA_CONNECTION_REQUIRES_UNIT()                                                                          \
     if (! ::sva::test::topologyAgentAvailable() || ::sva::test::simulatedUnitPath().empty())                      \
         GTEST_SKIP() << "no topology agent or simulated unit named (scripts/windows-test.sh names both)"
#elif defined (SVA_UNIT_PATH)
 #define SVA_CONNECTION_REQUIRES_UNIT()
#else
 #define SVA_CONNECTION_REQUIRES_UNIT() GTEST_SKIP() << "the simulated unit (sva-unit) is not part of this build"
#endif
