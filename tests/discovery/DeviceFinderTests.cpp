// The device finder against simulated units (and scripted servers) in peer namespaces: the stored-address
// paths, the broadcast search, the serial-number and port reads.
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "tests/discovery/DiscoveryFixture.h"
#include "tests/discovery/TestHttpServer.h"
#include "tests/discovery/TestResponder.h"

using sva::test::RootChangeRecorder;
using sva::test::TestResponder;

namespace
{
    class FinderFixture : public sva::test::BroadcastFixture
    {
    protected:
        // Base SetUp runs first because it provides the state tree and the broadcaster that the
        // two new objects are built on. HTTP_PORT is set to 80 before TcpIp or DeviceFinder
        // exists, so the tree already holds it whenever either of them reads it.
        void SetUp() override
        {
            BroadcastFixture::SetUp();
            state.setProperty (HTTP_PORT, 80, nullptr);
            tcpIp = std::make_unique<MVW::TcpIp> ("SVA", state);
            // The finder is handed raw pointers taken with get(), while the fixture keeps
            // ownership of tcpIp and broadcast. That is why TearDown must destroy the finder
            // before either of them.
            finder = std::make_unique<MVW::DeviceFinder> (tcpIp.get(), broadcast.get(), state);
        }

        // Teardown runs in the reverse order of SetUp. Jobs still running on the worker pool may
        // call into the finder, so they are asked to exit and awaited first, for up to 20 s. Next
        // goes the finder, then the TcpIp it points at, and the base teardown, which owns
        // broadcast and state, comes last.
        void TearDown() override
        {
            calls.pool.removeAllJobs (true, 20000);
            finder.reset();
            tcpIp.reset();
            BroadcastFixture::TearDown();
        }

        // Runs the call as a job on the calls helper, whose pool TearDown drains, allowing up to
        // 60 s. The call's int comes back to the test thread, which keeps the test thread free
        // while the finder blocks on network waits.
        int onWorker (std::function<int()> call) { return calls.run (std::move (call), 60000); }
        // A complete search. The tests below expect 1 when a unit ends up chosen and -1 when none
        // does.
        int find() { return onWorker ([this] { return finder->findDevice(); }); }

        // Gathers one string per SERIAL_ARRAY child of the root, taken from that node's first
        // SERIAL_ARRAY_ITEM. The size therefore counts the records, not the items. A node without
        // an item still adds an entry: the JUCE property read on an invalid tree gives an empty
        // var, which becomes "".
        juce::StringArray serialArraySerials() const
        {
            juce::StringArray serials;
            for (const auto& child : state)
                if (child.hasType (SERIAL_ARRAY))
                    serials.add (child.getChildWithName (SERIAL_ARRAY_ITEM).getProperty (SERIAL).toString());
            return serials;
        }

        // Checks the whole set of root properties that a search ending with a chosen unit leaves
        // behind. The finder must be idle: DEVICE_FINDER and DEVICE_FINDER_SEARCHING are false.
        // The connection must be up, the result must be 1 and the given address, serial and port
        // must be in place.
        void expectEndOfSearchWithUnit (const juce::String& ip, const juce::String& serial, int port)
        {
            EXPECT_EQ (finder->getChosenIp(), ip);
            EXPECT_EQ (state.getProperty (SERIAL).toString(), serial);
            EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_PORT)), port);
            EXPECT_TRUE (static_cast<bool> (state.getProperty (CONNECTION)));
            EXPECT_FALSE (static_cast<bool> (state.getProperty (DEVICE_FINDER)));
            EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_FINDER_RESULT)), 1);
            EXPECT_FALSE (static_cast<bool> (state.getProperty (DEVICE_FINDER_SEARCHING)));
            EXPECT_EQ (static_cast<int> (state.getProperty (SEARCHING_DEVICE_NUMBER)), 1);
        }

        std::unique_ptr<MVW::TcpIp> tcpIp;
        std::unique_ptr<MVW::DeviceFinder> finder;
    };

    // Matches by prefix because each log line begins with its numeric code and ":::". For example,
    // the prefix "121:::" matches any message logged under code 121, whatever text follows it.
    bool containsLine (const juce::StringArray& lines, const juce::String& start)
    {
        for (const auto& line : lines)
            if (line.startsWith (start))
                return true;
        return false;
    }
} // namespace

// The finder's constructor adds an empty DNAME_ARRAY node, with no children and no properties. It
// sits directly after the broadcaster's DEVICE_IP_LIST node.
TEST_F (FinderFixture, ConstructionAddsTheNameArrayNode)
{
    const auto node = state.getChildWithName (DNAME_ARRAY);
    ASSERT_TRUE (node.isValid());
    EXPECT_EQ (node.getNumChildren(), 0);
    EXPECT_EQ (node.getNumProperties(), 0);
    EXPECT_EQ (state.indexOf (node), state.indexOf (state.getChildWithName (DEVICE_IP_LIST)) + 1);
}

// When the stored address and serial match, the search logs exactly one line, code 35. The port is
// the one the unit reports (6001 via --report-port), not the 5005 that other tests see by default.
TEST_F (FinderFixture, TheRightUnitAtTheStoredAddressIsTakenWithoutADiscovery)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000001", true, { "--report-port", "6001" }), nullptr) << topology.lastError();
    state.setProperty (DEVICE_IP, "10.77.1.2", nullptr);
    state.setProperty (SERIAL, "SV00000001", nullptr);
    const sva::test::NewLogLines log;

    EXPECT_EQ (find(), 1);
    expectEndOfSearchWithUnit ("10.77.1.2", "SV00000001", 6001);
    EXPECT_FALSE (static_cast<bool> (state.getProperty (DEVICE_CHECKER)));
    EXPECT_EQ (state.getProperty (SLAVE_CONNECTED_IP).toString(), "10.77.1.2");

    const auto lines = log.get();
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith ("35:::Device gefunden :::")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("DeviceFinder.cpp:::")) << lines[0];
}

// The stored address holds a unit of the right kind with a different serial. The broadcast is then
// used to pick the unit with the wanted serial, and DEVICE_IP moves to it, from .2 to .3.
TEST_F (FinderFixture, TheWantedUnitIsPickedAmongTwoWhenTheStoredOneHasAnotherSerial)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SVAAAAAAA1"), nullptr) << topology.lastError();
    ASSERT_NE (unitOn (1, 3, "SVBBBBBBB2", false), nullptr) << topology.lastError();
    state.setProperty (DEVICE_IP, "10.77.1.2", nullptr);
    state.setProperty (SERIAL, "SVBBBBBBB2", nullptr);
    const sva::test::NewLogLines log;

    EXPECT_EQ (find(), 1);
    expectEndOfSearchWithUnit ("10.77.1.3", "SVBBBBBBB2", 5005);
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), "10.77.1.3");

    // The unit at the stored address is the right kind: no complaint about it.
    const auto lines = log.get();
    EXPECT_FALSE (containsLine (lines, "121:::")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (containsLine (lines, "35::: Mit Broadcast Device gefunden :::")) << lines.joinIntoString ("\n");

    // The other unit is recorded only when its reply came first (which one answers first is the network's
    // choice): at most that one serial number, never the chosen unit's.
    const auto others = serialArraySerials();
    // Zero or one record is allowed, since the test cannot control which reply arrives first.
    EXPECT_LE (others.size(), 1) << others.joinIntoString (", ");
    for (const auto& serial : others)
        EXPECT_EQ (serial, "SVAAAAAAA1");
}

// A unit named "OTHER" fails the check (code 121) and is not found by discovery either. The stored
// DEVICE_IP is kept: the recorder shows it was never set to "" along the way.
TEST_F (FinderFixture, AStoredUnitWithAnotherNameIsReportedAndKeptWhileItsSerialCanBeRead)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000001", true, { "--name", "OTHER" }), nullptr) << topology.lastError();
    state.setProperty (DEVICE_IP, "10.77.1.2", nullptr);
    RootChangeRecorder recorder (state);
    const sva::test::NewLogLines log;

    // Its discovery reply does not name "SVA" either, so nothing is found.
    EXPECT_EQ (find(), -1);
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_FINDER_RESULT)), -1);
    EXPECT_FALSE (static_cast<bool> (state.getProperty (DEVICE_FINDER_SEARCHING)));
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), "10.77.1.2");
    EXPECT_FALSE (recorder.valuesOf (DEVICE_IP).contains (""));

    const auto lines = log.get();
    EXPECT_TRUE (containsLine (lines, "121:::Could load a ip and a device is answering but has not the right device name or serial number:::"))
        << lines.joinIntoString ("\n");
}

// "dinfo404 on" makes the unit answer its info page with a 404. The stored address is cleared as
// the first DEVICE_IP change, while SERIAL keeps its stored value even though the search fails.
TEST_F (FinderFixture, AStoredUnitShowingAnErrorPageIsForgotten)
{
    SVA_REQUIRE_UNIT();
    auto* unit = unitOn (1, 2, "SV00000001");
    ASSERT_NE (unit, nullptr) << topology.lastError();
    ASSERT_TRUE (unit->sendLine ("dinfo404 on"));
    ASSERT_TRUE (unit->waitForLineContaining ("dinfo404 on", 2000));
    state.setProperty (DEVICE_IP, "10.77.1.2", nullptr);
    state.setProperty (SERIAL, "SV00000001", nullptr);
    RootChangeRecorder recorder (state);
    const sva::test::NewLogLines log;

    // The discovery then finds the unit again, but its serial number cannot be read: no unit results.
    EXPECT_EQ (find(), -1);
    EXPECT_EQ (recorder.valuesOf (DEVICE_IP).getFirst().toString(), "");
    EXPECT_EQ (state.getProperty (SERIAL).toString(), "SV00000001");

    const auto lines = log.get();
    EXPECT_TRUE (containsLine (lines, "101:::Error in CheckRightDevice, find 404:::")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (containsLine (lines, "121:::")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (containsLine (lines, "101:::Error in GetSerialFromDevice, find 404 1:::")) << lines.joinIntoString ("\n");
}

// Peer .9 is up but has no HTTP server. Because nothing answers at the stored address, no code 121
// is logged and DEVICE_IP is never cleared. The discovery's single unit is then taken even though
// its serial differs.
TEST_F (FinderFixture, AStoredAddressThatDoesNotAnswerStaysAndTheDiscoveryDecides)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000002"), nullptr) << topology.lastError();
    ASSERT_NE (topology.addPeer (1, 9), nullptr) << topology.lastError(); // up, but nothing listens on port 80
    state.setProperty (DEVICE_IP, "10.77.1.9", nullptr);
    state.setProperty (SERIAL, "SV00000009", nullptr);
    RootChangeRecorder recorder (state);
    const sva::test::NewLogLines log;

    // A single unit is taken whatever its serial number.
    EXPECT_EQ (find(), 1);
    expectEndOfSearchWithUnit ("10.77.1.2", "SV00000002", 5005);
    EXPECT_FALSE (recorder.valuesOf (DEVICE_IP).contains (""));
    EXPECT_FALSE (containsLine (log.get(), "121:::"));
}

// Two rounds show that each search replaces the SERIAL_ARRAY records rather than adding to them.
// The alert is raised and the search counts as successful (result 1), yet SERIAL keeps the wanted
// value.
TEST_F (FinderFixture, TwoUnitsWithoutTheWantedSerialRaiseTheAlertAndReplaceTheirRecords)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SVAAAAAAA1"), nullptr) << topology.lastError();
    ASSERT_NE (unitOn (1, 3, "SVBBBBBBB2", false), nullptr) << topology.lastError();
    state.setProperty (SERIAL, "SVWANTED01", nullptr);

    for (int search = 0; search < 2; ++search)
    {
        EXPECT_EQ (find(), 1);
        EXPECT_TRUE (static_cast<bool> (state.getProperty (SERIAL_ALERT_WRONG_SERIAL)));
        EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_FINDER_RESULT)), 1);
        EXPECT_FALSE (static_cast<bool> (state.getProperty (DEVICE_FINDER_SEARCHING)));

        // Each search's records replace the previous ones instead of piling up.
        auto serials = serialArraySerials();
        serials.sort (false);
        EXPECT_EQ (serials, juce::StringArray ({ "SVAAAAAAA1", "SVBBBBBBB2" })) << "search " << search;
    }

    EXPECT_EQ (state.getProperty (SERIAL).toString(), "SVWANTED01");
}

// A SERIAL_ARRAY node placed in the tree beforehand stands in for an earlier search's record. With
// a subnet but no peers, the search returns -1 and that node is gone.
TEST_F (FinderFixture, NoUnitEndsTheSearchWithMinusOne)
{
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    state.appendChild (juce::ValueTree (SERIAL_ARRAY), nullptr);

    EXPECT_EQ (find(), -1);
    EXPECT_FALSE (static_cast<bool> (state.getProperty (DEVICE_FINDER)));
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_FINDER_RESULT)), -1);
    EXPECT_FALSE (static_cast<bool> (state.getProperty (DEVICE_FINDER_SEARCHING)));
    EXPECT_TRUE (serialArraySerials().isEmpty()); // the earlier search's record is gone
}

// The scripted server gives a valid page to the first /dinfo request and a 404 to the second.
// requestsFor proves that both were made, and SERIAL still holds the serial from the discovery
// reply.
TEST_F (FinderFixture, AFailedSerialReadIsNeverPublishedAsTheSerialNumber)
{
    // The unit answers the search's first "/dinfo" and fails the second one, which the end of the search
    // reads the serial number from.
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* peer = topology.addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology.lastError();
    TestResponder discovery (topology, *peer, { 0, { "SVA Sollvara:  SVSCRIPT01 v2.0" } });
    sva::test::TestHttpServer http (topology, *peer);
    ASSERT_TRUE (discovery.ok() && http.ok());
    http.setResponses ("/dinfo", { sva::test::TestHttpServer::dinfoPage ("SVA", "SVSCRIPT01"),
                                   "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n<h1>Error 404</h1>" });
    http.setResponses ("/info", { "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"port\":5005}" });

    EXPECT_EQ (find(), 1);
    EXPECT_EQ (http.requestsFor ("/dinfo"), 2);
    EXPECT_EQ (state.getProperty (SERIAL).toString(), "SVSCRIPT01");
    // The port follows the colon without a blank and still reads whole.
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_PORT)), 5005);
    EXPECT_TRUE (static_cast<bool> (state.getProperty (CONNECTION)));
}

// Only the page length decides here: 199 characters or fewer is an error. The error is logged
// once, with the length and a quoted excerpt.
TEST_F (FinderFixture, APageShorterThanTwoHundredCharactersIsAnError)
{
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* peer = topology.addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology.lastError();
    sva::test::TestHttpServer http (topology, *peer);
    ASSERT_TRUE (http.ok());

    auto page = sva::test::TestHttpServer::dinfoPage ("SVA", "ABC123");
    ASSERT_GE (page.size(), 200u);
    // The first answer is the valid page padded past 200 characters and must yield "ABC123". The
    // second is the same page cut to 199 characters and must yield "Error".
    http.setResponses ("/dinfo", { page + std::string (200, ' '), page.substr (0, 199) });
    tcpIp->setConnectedIp ("10.77.1.2");
    const sva::test::NewLogLines log;

    EXPECT_EQ (onWorker ([this] { return finder->GetSerialFromDevice ("10.77.1.2") == "ABC123" ? 1 : 0; }), 1);
    EXPECT_EQ (onWorker ([this] { return finder->GetSerialFromDevice ("10.77.1.2") == "Error" ? 1 : 0; }), 1);

    // The response is quoted as a short excerpt on one line: line breaks show as '?', the rest is cut.
    const auto lines = log.get();
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith ("101:::Error in GetSerialFromDevice, length is 199 returned = HTTP/1.1 200 OK??")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("... 1:::")) << lines[0]; // the cut excerpt, then the probe's result
}

// A page that fails again unchanged is quoted in full only the first time. The second and third
// failures say "(page as before)" instead. The fourth, different page is quoted afresh, so the
// comparison is against the previous failing page.
TEST_F (FinderFixture, AFailureThatRepeatsIsQuotedOnceAndThenOnlyNamed)
{
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* peer = topology.addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology.lastError();
    sva::test::TestHttpServer http (topology, *peer);
    ASSERT_TRUE (http.ok());

    // A page without a status line, with control characters and far more text than a log line needs.
    const std::string faulty = "SNR: \"X\"\x01\x1b[31m" + std::string (150, 'z');
    const std::string other = "another short page";
    http.setResponses ("/dinfo", { faulty, faulty, faulty, other });
    tcpIp->setConnectedIp ("10.77.1.2");
    const sva::test::NewLogLines log;

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (onWorker ([this] { return finder->GetSerialFromDevice ("10.77.1.2") == "Error" ? 1 : 0; }), 1);

    const auto lines = log.get();
    ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].contains ("returned = SNR: \"X\"??[31mzz")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("z... ")) << lines[0];
    EXPECT_FALSE (lines[0].contains (juce::String::repeatedString ("z", 80))) << lines[0];
    for (int i = 1; i < 3; ++i)
    {
        EXPECT_TRUE (lines[i].contains ("(page as before)")) << lines[i];
        EXPECT_FALSE (lines[i].contains ("SNR")) << lines[i];
    }
    // Another page is quoted again.
    EXPECT_TRUE (lines[3].contains ("returned = another short page")) << lines[3];
}

// CheckRightDevice codes as checked here: 1 means the right unit (serial equal, or stored serial
// empty), 2 means the right name with another serial, -1 means another DEVICE_NAME and -2 means no
// answer. A serial containing "404" must not be mistaken for an error page.
TEST_F (FinderFixture, TheDeviceCheckDistinguishesTheRightUnitTheWrongSerialAndNoAnswer)
{
    SVA_REQUIRE_UNIT();
    // A serial number with 404 in it is no error page.
    ASSERT_NE (unitOn (1, 2, "SV40400001"), nullptr) << topology.lastError();
    const auto check = [this] { return onWorker ([this] { return finder->CheckRightDevice(); }); };

    state.setProperty (DEVICE_IP, "10.77.1.2", nullptr);
    state.setProperty (SERIAL, "SV40400001", nullptr);
    EXPECT_EQ (check(), 1);

    state.setProperty (SERIAL, "", nullptr);
    EXPECT_EQ (check(), 1);

    state.setProperty (SERIAL, "SV00000002", nullptr);
    EXPECT_EQ (check(), 2);

    state.setProperty (DEVICE_NAME, "OTHER", nullptr);
    EXPECT_EQ (check(), -1);
    // DEVICE_NAME is set back so the last step can only fail for lack of an answer.
    state.setProperty (DEVICE_NAME, "SVA", nullptr);

    ASSERT_NE (topology.addPeer (1, 9), nullptr) << topology.lastError();
    state.setProperty (DEVICE_IP, "10.77.1.9", nullptr);
    EXPECT_EQ (check(), -2);
}

// A successful read is returned and published to DEVICE_PORT. A 500 answer returns -1 but leaves
// the old 7123 published, while a request to a peer with no server returns -1 and publishes -1.
TEST_F (FinderFixture, ThePortQueryPublishesWhatItReads)
{
    SVA_REQUIRE_UNIT();
    auto* unit = unitOn (1, 2, "SV00000001", true, { "--report-port", "7123" });
    ASSERT_NE (unit, nullptr) << topology.lastError();
    ASSERT_NE (topology.addPeer (1, 9), nullptr) << topology.lastError();
    const auto query = [this] (const char* ip) { return onWorker ([this, ip] { return finder->queryDevicePort (ip); }); };

    EXPECT_EQ (query ("10.77.1.2"), 7123);
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_PORT)), 7123);

    // An error answer publishes nothing; a failed request publishes -1.
    ASSERT_TRUE (unit->sendLine ("info500 on"));
    ASSERT_TRUE (unit->waitForLineContaining ("info500 on", 2000));
    EXPECT_EQ (query ("10.77.1.2"), -1);
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_PORT)), 7123);

    EXPECT_EQ (query ("10.77.1.9"), -1);
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_PORT)), -1);
}

// The probe goes to TcpIp's connected address, not to a passed address. It gives 1 for the unit at
// .2 and -1 for .9, where nothing listens.
TEST_F (FinderFixture, TheProbeSucceedsOnAReachableUnitOnly)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000001"), nullptr) << topology.lastError();
    ASSERT_NE (topology.addPeer (1, 9), nullptr) << topology.lastError();

    tcpIp->setConnectedIp ("10.77.1.2");
    EXPECT_EQ (onWorker ([this] { return finder->probeDevice(); }), 1);
    tcpIp->setConnectedIp ("10.77.1.9");
    EXPECT_EQ (onWorker ([this] { return finder->probeDevice(); }), -1);
}

// Two searches started together must both end with the same unit, leaving a single list entry, not
// a duplicate or an empty list.
TEST_F (FinderFixture, TwoSearchesAtOnceBothEndWithTheUnit)
{
    SVA_REQUIRE_UNIT();
    ASSERT_NE (unitOn (1, 2, "SV00000001"), nullptr) << topology.lastError();

    sva::test::BlockingCall first, second;
    first.start ([this] { return finder->findDevice(); });
    second.start ([this] { return finder->findDevice(); });
    sva::test::MessageThread::pumpUntil ([&] { return first.finished() && second.finished(); }, 60000);
    sva::test::MessageThread::pumpFor (50);

    EXPECT_EQ (first.result.load(), 1);
    EXPECT_EQ (second.result.load(), 1);
    expectEndOfSearchWithUnit ("10.77.1.2", "SV00000001", 5005);
    EXPECT_EQ (listedUnits().size(), 1u);
}

TEST_F (FinderFixture, ASearchAskedToExitEndsEarly)
{
    // The stored address has no host behind it, so each of the three probes would wait its full 5 s.
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    state.setProperty (DEVICE_IP, "10.77.1.77", nullptr);

    juce::ThreadPool reconnectPool (1);
    std::atomic<int> result { 0 };
    reconnectPool.addJob ([&] { result = finder->findDevice(); });
    // Gives the job time to get into the search before it is asked to exit.
    sva::test::MessageThread::pumpFor (300);

    // removeAllJobs asks the job to exit and waits up to 5 s, far less than three full probe
    // timeouts. The search must notice the request and return -1.
    EXPECT_TRUE (reconnectPool.removeAllJobs (true, 5000));
    EXPECT_EQ (result.load(), -1);
    // A short pump lets any final state change reach the tree before DEVICE_FINDER_SEARCHING is
    // checked.
    sva::test::MessageThread::pumpFor (50);
    EXPECT_FALSE (static_cast<bool> (state.getProperty (DEVICE_FINDER_SEARCHING)));
}

TEST_F (FinderFixture, OnlyAPortFromOneTo65535IsUsedAnyOtherIsAFailedQuery)
{
    ASSERT_TRUE (topology.addSubnet (1)) << topology.lastError();
    const auto* peer = topology.addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology.lastError();
    sva::test::TestHttpServer http (topology, *peer);
    ASSERT_TRUE (http.ok());

    // A failed query publishes 0 or less, which the reconnect job takes as "ask again".
    struct Case { const char* port; int expected; };
    // Ports from 1 to 65535 are published as read. 65536 and 99999 are out of range and give -1.
    // "0" yields 0, which is still at most 0 and so counts as a failed query.
    const Case cases[] = { { "5005", 5005 }, { "0", 0 }, { "65535", 65535 }, { "65536", -1 }, { "99999", -1 }, { "1", 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.port);
        http.setResponses ("/info", { std::string ("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"port\": ") + c.port + "}" });
        EXPECT_EQ (onWorker ([this] { return finder->queryDevicePort ("10.77.1.2"); }), c.expected);
        // The published value is read from the tree only after the message thread has been pumped
        // for up to 2 s or until it matches, since the check after the call waits on this.
        sva::test::MessageThread::pumpUntil ([&] { return static_cast<int> (state.getProperty (DEVICE_PORT)) == c.expected; }, 2000);
        EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_PORT)), c.expected);
    }
}
