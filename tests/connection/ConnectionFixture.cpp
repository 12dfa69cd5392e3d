/*
 * Builds a fresh network topology for each test, starts simulated units in peer namespaces on
 * subnet 1, and gives the tests helpers that poll the processor's state tree while pumping the
 * message loop. SetUp must run before startUnit or cutLink, because both use topology. startUnit
 * records each peer in peers, which cutLink later looks up by host number. knobValuesReceived and
 * pumpReadingUnit drain whatever the unit has written and read the JSON knob events in it.
 * stateNaming serializes the state of a separate processor that holds projectValues() and a chosen
 * serial.
 */
#include "tests/connection/ConnectionFixture.h"

namespace sva::test
{

void ConnectionFixture::SetUp()
{
    // Subnet 1 is the one that addPeer (1, host) and peerAddress (1, host) below refer to. A
    // failed ASSERT here keeps the test body from running.
    topology = std::make_unique<NetTopology>();
    ASSERT_TRUE (topology->addSubnet (1)) << topology->lastError();
}

void ConnectionFixture::TearDown()
{
    // The topology goes first, taking its units and peers with it. The 20 ms of message loop then
    // lets calls already posted run before the next test starts.
    topology.reset();
    MessageThread::pumpFor (20);
}

ChildProcess* ConnectionFixture::startUnit (int host, const std::string& serial, std::vector<std::string> options)
{
#ifdef SVA_UNIT_PATH
    // On failure the error is recorded and nullptr returned, so the caller's ASSERT_NE stops the
    // test.
    const auto* peer = topology->addPeer (1, host);
    if (peer == nullptr)
    {
        ADD_FAILURE() << topology->lastError();
        return nullptr;
    }
    // Kept so cutLink can find this peer's namespace and interface by host number. A second start
    // on the same host replaces the entry.
    peers[host] = peer;

    // The fixed options go in front of the caller's. For example, startUnit (2, "SVCOLD0001", {
    // "--report-port", "5105" }) passes --bind with peerAddress (1, 2), --serial SVCOLD0001,
    // --report-interval-ms 50, --report-port 5105.
    options.insert (options.begin(), { "--bind", NetTopology::peerAddress (1, host), "--serial", serial,
                                       "--report-interval-ms", "50" });
    auto* unit = topology->startUnit (*peer, SVA_UNIT_PATH, options);
    if (unit == nullptr)
        ADD_FAILURE() << topology->lastError();
    return unit;
#else
    juce::ignoreUnused (host, serial, options);
    return nullptr;
#endif
}

bool ConnectionFixture::isBoundTo (MVW::PluginProcessor& processor, const juce::String& ip)
{
    const auto& state = processor.apvts.state;
    // All of these must hold at once, so an address that is set while the finder still searches,
    // or while the port is 0, does not count as bound.
    return processor.currentIp == ip && state.getProperty (DEVICE_IP).toString() == ip
        && static_cast<int> (state.getProperty (DEVICE_PORT)) > 0 && static_cast<bool> (state.getProperty (CONNECTION))
        && ! static_cast<bool> (state.getProperty (DEVICE_FINDER_SEARCHING));
}

bool ConnectionFixture::waitUntilBoundTo (MVW::PluginProcessor& processor, const juce::String& ip, int timeoutMs)
{
    // Checks isBoundTo on each turn of the message loop and gives false once timeoutMs passes
    // without it holding.
    return MessageThread::pumpUntil ([&] { return isBoundTo (processor, ip); }, timeoutMs);
}

std::map<std::string, std::string> ConnectionFixture::knobValuesReceived (ChildProcess& unit)
{
    std::string line;
    // Lines still waiting are drained first, so received() includes them.
    while (unit.readLine (line, 1)) {}

    std::map<std::string, std::string> values;
    // Every line received so far is scanned in order, so a later knob event for an ID overwrites
    // an earlier one. Lines whose event is not "knob" are skipped.
    for (const auto& text : unit.received())
    {
        const auto event = juce::JSON::parse (juce::String (text));
        if (event.getProperty ("event", {}).toString() != "knob")
            continue;

        // Each pair must be a two-element array, for example
        // {"event":"knob","pairs":[["5","99.5"]]} gives values["5"] = "99.5"; entries of any other
        // size are ignored.
        if (const auto* pairs = event.getProperty ("pairs", {}).getArray())
            for (const auto& pair : *pairs)
                if (pair.size() == 2)
                    values[pair[0].toString().toStdString()] = pair[1].toString().toStdString();
    }

    return values;
}

bool ConnectionFixture::pumpReadingUnit (ChildProcess& unit, const std::function<bool()>& predicate, int timeoutMs)
{
    // Draining inside the polled lambda keeps the unit's output read between message-loop turns,
    // so a predicate built on knobValuesReceived sees new lines.
    return MessageThread::pumpUntil ([&] {
        std::string line;
        while (unit.readLine (line, 1)) {}
        return predicate();
    }, timeoutMs);
}

void ConnectionFixture::setPlainValue (MVW::PluginProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // The plain value is mapped into the parameter's 0..1 range and set with host notification, so
    // the processor reacts as it would to automation.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

const std::vector<ConnectionFixture::KnobValue>& ConnectionFixture::projectValues()
{
    // The third field is the text the unit should receive: 20.0f arrives as "20", 10.5f as "10.5".
    static const std::vector<KnobValue> values {
        { "0", 1.0f, "1" },     { "1", 10.5f, "10.5" }, { "2", 20.0f, "20" },   { "3", 30.25f, "30.25" },
        { "4", 40.0f, "40" },   { "5", 50.0f, "50" },   { "6", 60.75f, "60.75" }, { "7", 70.0f, "70" },
    };
    return values;
}

juce::MemoryBlock ConnectionFixture::stateNaming (const juce::String& serial)
{
    // A separate processor builds the state, so the caller's processor is untouched. This one is
    // destroyed on return, after its state has been written to the block.
    MVW::PluginProcessor source;
    for (const auto& knob : projectValues())
        setPlainValue (source, knob.id, knob.value);
    // The serial is written into the tree directly, so the saved state names that unit whatever
    // this processor found by itself.
    source.apvts.state.setProperty (SERIAL, serial, nullptr);

    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

bool ConnectionFixture::cutLink (int host)
{
    // Only hosts started through startUnit are known here; any other host gives false and nothing
    // is run.
    const auto found = peers.find (host);
    if (found == peers.end())
        return false;

    const auto& peer = *found->second;
    // The interface goes down inside the peer's namespace while its process keeps running. The
    // result is whatever topology->run reports.
    return topology->run ("ip netns exec " + peer.netns + " ip link set " + peer.interfaceName + " down");
}

float ConnectionFixture::plainValue (MVW::PluginProcessor& processor, const char* id)
{
    // The raw parameter value is the plain value, not 0..1: for example 42 after the unit's "turn
    // 3 42".
    return processor.apvts.getRawParameterValue (id)->load();
}

} // namespace sva::test
