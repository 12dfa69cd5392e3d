// The simulated unit's answer to the discovery datagram, read the way the plug-in reads it.

#include "PluginRules.h"
#include "SvaUnitFixture.h"

#include <chrono>
#include <map>

namespace sva::test
{
namespace
{
// The plug-in's discovery port: the fixture binds the test's UDP endpoint here, and the unit's
// "discovery" event must name this as the port the request came from.
constexpr uint16_t pluginDiscoveryPort = 4028;
// The unit listens for the discovery request on this port, and the first test also expects the
// reply to leave from it.
constexpr uint16_t unitDiscoveryPort = 4029;
// Only this exact byte sequence gets an answer; IgnoresEveryOtherDatagram sends near misses of it
// (one character short, one extra, lower case, a trailing NUL, a leading space) and expects
// silence.
const std::string discoveryRequest = "Ciao Mac ist hier";

class SvaUnitDiscovery : public SvaUnitFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(plugin.bind("127.0.0.1", pluginDiscoveryPort)); }

    UdpEndpoint plugin; // the plug-in's side: replies come back to port 4028
};

// Runs the same reply checks once for each name and serial pair in unitIdentities.
class SvaUnitDiscoveryIdentity : public SvaUnitDiscovery, public ::testing::WithParamInterface<UnitIdentity>
{
};

TEST_P(SvaUnitDiscoveryIdentity, ReplyCarriesNameAsWholeWordAndSerialAfterFirstColon)
{
    startUnit({ "--name", GetParam().name, "--serial", GetParam().serial });

    ASSERT_TRUE(plugin.sendTo(unitIp, unitDiscoveryPort, discoveryRequest));
    std::string reply;
    std::string from;
    uint16_t fromPort = 0;
    // Waits up to 2000 ms; on a timeout, the unit's transcript is printed to show what it logged.
    ASSERT_TRUE(plugin.receive(reply, from, 2000, &fromPort)) << unit->transcript();

    EXPECT_EQ(from, unitIp);
    EXPECT_EQ(fromPort, unitDiscoveryPort);
    // Together with the next check, this keeps the reply readable in full as a NUL-terminated
    // string of at most 511 characters.
    EXPECT_LE(reply.size(), 511u);
    EXPECT_EQ(reply.find('\0'), std::string::npos);
    EXPECT_TRUE(containsWholeWord(reply, GetParam().name)) << reply;
    // serialFromDiscoveryReply applies the plug-in's own reading, so a serial that is correct but
    // placed elsewhere in the reply still fails here.
    EXPECT_EQ(serialFromDiscoveryReply(reply), GetParam().serial) << reply;

    JsonValue event;
    // Besides the datagram, the unit writes a "discovery" event, which must name the sender's
    // address and port and carry exactly the text that was sent.
    ASSERT_TRUE(unit->waitEvent("discovery", event));
    EXPECT_EQ(event.str("from"), "127.0.0.1");
    EXPECT_EQ(event.num("port"), pluginDiscoveryPort);
    EXPECT_EQ(event.str("reply"), reply);
}

INSTANTIATE_TEST_SUITE_P(Identities, SvaUnitDiscoveryIdentity, ::testing::ValuesIn(unitIdentities), nameOfIdentity);

TEST_F(SvaUnitDiscovery, AnswersADatagramSentToTheSubnetBroadcastAddress)
{
    startUnit();
    ASSERT_TRUE(plugin.sendTo("127.255.255.255", unitDiscoveryPort, discoveryRequest));

    std::string reply;
    std::string from;
    ASSERT_TRUE(plugin.receive(reply, from, 2000)) << unit->transcript();
    EXPECT_EQ(from, unitIp);
    EXPECT_EQ(serialFromDiscoveryReply(reply), defaultSerial);
}

TEST_F(SvaUnitDiscovery, IgnoresEveryOtherDatagram)
{
    startUnit();
    const std::string others[] = {
        "Ciao Mac ist hie",
        "Ciao Mac ist hier!",
        "ciao mac ist hier",
        std::string("Ciao Mac ist hier\0", 18),
        " Ciao Mac ist hier",
        "",
        std::string(600, 'x'),
    };
    for (const std::string& datagram : others)
        ASSERT_TRUE(plugin.sendTo(unitIp, unitDiscoveryPort, datagram));

    std::string reply;
    std::string from;
    // Any reply within 400 ms fails the test; the valid request that follows then proves that the
    // rejected datagrams did not stop the listener.
    EXPECT_FALSE(plugin.receive(reply, from, 400)) << "unexpected reply: " << reply;

    // The unit is still listening, and answers exactly once.
    ASSERT_TRUE(plugin.sendTo(unitIp, unitDiscoveryPort, discoveryRequest));
    ASSERT_TRUE(plugin.receive(reply, from, 2000));
    EXPECT_EQ(serialFromDiscoveryReply(reply), defaultSerial);
    // A further 300 ms quiet window catches a duplicate answer to a single request.
    EXPECT_FALSE(plugin.receive(reply, from, 300)) << "second reply: " << reply;
}

TEST_F(SvaUnitDiscovery, SerialChangeReachesDiscoveryAndDeviceInfo)
{
    startUnit();
    // The command goes through the unit's command channel, and expectAck requires a "control"
    // event in return.
    expectAck("serial ZZ99999999");

    ASSERT_TRUE(plugin.sendTo(unitIp, unitDiscoveryPort, discoveryRequest));
    std::string reply;
    std::string from;
    ASSERT_TRUE(plugin.receive(reply, from, 2000));
    EXPECT_EQ(serialFromDiscoveryReply(reply), "ZZ99999999");
    // Both the datagram and the /dinfo page must show the new serial, so they read one shared
    // setting.
    EXPECT_EQ(serialFromDeviceInfo(get("/dinfo")), "ZZ99999999");

    // A serial number of the wrong length is refused and the old one stays.
    const JsonValue refused = unit->command("serial SHORT");
    EXPECT_EQ(refused.str("event"), "error");
    EXPECT_EQ(serialFromDeviceInfo(get("/dinfo")), "ZZ99999999");
}

TEST_F(SvaUnitDiscovery, TwoUnitsOnOneNetworkAnswerABroadcastEachFromItsOwnAddress)
{
    // These processes are started directly, not through startUnit, so they get no report port, and
    // the fixture's unit pointer stays empty; HTTP port 0 lets each process take a free port.
    SvaUnitProcess first({ "--bind", "127.0.0.2", "--http-port", "0", "--serial", "AAAAAAAAA1" });
    SvaUnitProcess second({ "--bind", "127.0.0.3", "--http-port", "0", "--serial", "BBBBBBBBB2" });
    ASSERT_TRUE(first.waitReady()) << first.stderrText();
    ASSERT_TRUE(second.waitReady()) << second.stderrText();

    // One broadcast must draw two replies; keying by sender address makes the order irrelevant and
    // folds a duplicate from one unit into one entry, which the size check then catches.
    ASSERT_TRUE(plugin.sendTo("127.255.255.255", unitDiscoveryPort, discoveryRequest));
    std::map<std::string, std::string> serialByAddress;
    for (int i = 0; i < 2; ++i)
    {
        std::string reply;
        std::string from;
        // A timeout ends the loop early, and the size check below then fails.
        if (!plugin.receive(reply, from, 2000))
            break;
        serialByAddress[from] = serialFromDiscoveryReply(reply);
    }

    EXPECT_EQ(serialByAddress.size(), 2u);
    EXPECT_EQ(serialByAddress["127.0.0.2"], "AAAAAAAAA1");
    EXPECT_EQ(serialByAddress["127.0.0.3"], "BBBBBBBBB2");

    // A datagram sent to one unit's own address reaches only that unit.
    ASSERT_TRUE(plugin.sendTo("127.0.0.3", unitDiscoveryPort, discoveryRequest));
    std::string reply;
    std::string from;
    ASSERT_TRUE(plugin.receive(reply, from, 2000));
    EXPECT_EQ(from, "127.0.0.3");
    EXPECT_EQ(serialFromDiscoveryReply(reply), "BBBBBBBBB2");
    // A reply within 300 ms from any address means the datagram reached more than one unit.
    EXPECT_FALSE(plugin.receive(reply, from, 300)) << "the other unit answered too: " << from;
}

} // namespace
} // namespace sva::test
