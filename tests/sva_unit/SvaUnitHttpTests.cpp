// The simulated unit's HTTP pages, read the way the plug-in reads them, and its handling of bad input.

#include "PluginRules.h"
#include "SvaUnitFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <thread>

namespace sva::test
{
namespace
{

class SvaUnitHttp : public SvaUnitFixture
{
};

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The 3 s receive timeout makes each recv on this socket return instead of blocking when the
    // unit sends nothing.
    timeval limit { 3, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

/** Sends the bytes, closes the sending side and reads the answer (reads are limited to 3 s each). */
std::string sendHalfClosed(uint16_t port, const std::string& request)
{
    std::string answer;
    const int fd = connectTo(port);
    if (fd < 0)
        return answer;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    // After the write side is shut, the loop reads at most 16 chunks of 1024 bytes and stops at
    // end of stream, on an error or on the 3 s timeout.
    char buffer[1024];
    ssize_t count = 0;
    for (int i = 0; i < 16 && (count = ::recv(fd, buffer, sizeof(buffer), 0)) > 0; ++i)
        answer.append(buffer, static_cast<size_t>(count));
    ::close(fd);
    return answer;
}

class SvaUnitIdentity : public SvaUnitFixture, public ::testing::WithParamInterface<UnitIdentity>
{
};

TEST_P(SvaUnitIdentity, DeviceInfoPageGivesTheSerialNumberByThePluginsReading)
{
    startUnit({ "--name", GetParam().name, "--serial", GetParam().serial });

    const std::string page = get("/dinfo");
    EXPECT_TRUE(startsWith(page, "HTTP/1.1 200 ")) << page;
    EXPECT_GE(page.size(), 200u);
    // The search starts at byte 1, so any "404" in the headers or body fails; 200 OK pages must
    // never contain that text.
    EXPECT_EQ(page.find("404", 1), std::string::npos) << page;
    EXPECT_EQ(serialFromDeviceInfo(page), GetParam().serial) << page;
    // checkRightDevice gives 1 for a page matching this serial and name, 0 for another serial, and
    // -1 for an error page (see Dinfo404MakesTheDeviceInfoPageAnErrorPage).
    EXPECT_EQ(checkRightDevice(page, GetParam().serial, GetParam().name), 1) << page;
    EXPECT_EQ(checkRightDevice(page, "XX00000000", GetParam().name), 0) << "another serial must not match";
}

INSTANTIATE_TEST_SUITE_P(Identities, SvaUnitIdentity, ::testing::ValuesIn(unitIdentities), nameOfIdentity);

TEST_F(SvaUnitHttp, InfoPageNamesTheReportPortInTheFormThePluginReads)
{
    startUnit();

    const std::string page = get("/info");
    EXPECT_TRUE(startsWith(page, "HTTP/1.1 200 ")) << page;
    EXPECT_EQ(page.find("HTTP/1.1 500"), std::string::npos);
    // The port in the form "port": N, and no more digits after N.
    const std::string portText = "\"port\": " + std::to_string(reports.port());
    const size_t at = page.find(portText);
    ASSERT_NE(at, std::string::npos) << page;
    const size_t after = at + portText.size();
    // A digit right after N would make the port read as a longer number, e.g. 50050 instead of
    // 5005; the page must also go on past N.
    EXPECT_TRUE(after < page.size() && !std::isdigit(static_cast<unsigned char>(page[after]))) << page;
    EXPECT_EQ(reportPortFromInfo(page), reports.port()) << page;
}

TEST_F(SvaUnitHttp, KnobRequestAppliesValuesAndEchoesTheRawQuery)
{
    startUnit();

    const std::string answer = get("/knob?2/127.5/4/3");
    EXPECT_TRUE(startsWith(answer, "HTTP/1.1 200 ")) << answer;

    JsonValue event;
    ASSERT_TRUE(unit->waitEvent("knob", event)) << unit->transcript();
    EXPECT_EQ(event.str("from"), "127.0.0.1");
    EXPECT_EQ(event.str("query"), "2/127.5/4/3");
    EXPECT_EQ(event.num("status"), 200);
    // The pairs carry the raw text as received, e.g. "127.5", not numbers that were parsed and
    // written again.
    const JsonValue* pairs = event.find("pairs");
    ASSERT_NE(pairs, nullptr);
    ASSERT_EQ(pairs->items.size(), 2u);
    EXPECT_EQ(pairs->items[0].items[0].text, "2");
    EXPECT_EQ(pairs->items[0].items[1].text, "127.5");
    EXPECT_EQ(pairs->items[1].items[0].text, "4");
    EXPECT_EQ(pairs->items[1].items[1].text, "3");

    const JsonValue now = state();
    EXPECT_EQ(knobValue(now, 2), 127.5);
    EXPECT_EQ(knobValue(now, 4), 3.0);
    // Knob 1 was not in the query, so it keeps its starting value of 0.
    EXPECT_EQ(knobValue(now, 1), 0.0);
}

// A query to send, the knob to read afterwards and the value that knob must then hold.
struct KnobCase
{
    const char* query;
    size_t knob;
    double expected;
};

void PrintTo(const KnobCase& knobCase, std::ostream* out)
{
    printCaseText(knobCase.query, out);
}

class SvaUnitKnobValues : public SvaUnitFixture, public ::testing::WithParamInterface<KnobCase>
{
};

TEST_P(SvaUnitKnobValues, ValuesAreClampedToTheKnobsRange)
{
    startUnit();
    const std::string answer = get(std::string("/knob?") + GetParam().query);
    EXPECT_TRUE(startsWith(answer, "HTTP/1.1 200 ")) << answer;
    EXPECT_EQ(knobValue(state(), GetParam().knob), GetParam().expected) << GetParam().query;
}

// Knob 0 takes only 0 or 1 (0.7 becomes 1, 0.2 becomes 0), the others are clamped to 0..255 with
// fractions kept, and when an id repeats the last value wins (3/1/3/2/3/9 leaves 9).
INSTANTIATE_TEST_SUITE_P(Cases, SvaUnitKnobValues,
                         ::testing::Values(KnobCase { "0/1", 0, 1.0 }, KnobCase { "0/0.7", 0, 1.0 },
                                           KnobCase { "0/0.2", 0, 0.0 }, KnobCase { "1/300", 1, 255.0 },
                                           KnobCase { "6/-5", 6, 0.0 }, KnobCase { "7/42.37", 7, 42.37 },
                                           KnobCase { "3/1/3/2/3/9", 3, 9.0 }, KnobCase { "5/255", 5, 255.0 }),
                         namedBy<KnobCase>([](const KnobCase& knobCase) { return knobCase.query; }));

TEST_F(SvaUnitHttp, KnobHeldByTheFrontPanelKeepsItsValueUntilReleased)
{
    startUnit();
    // Turning knob 3 by the front panel holds it at 200, so remote values for it are ignored until
    // it is released.
    expectAck("turn 3 200");

    EXPECT_TRUE(startsWith(get("/knob?3/10/5/20"), "HTTP/1.1 200 "));
    JsonValue event;
    ASSERT_TRUE(unit->waitEvent("knob", event));
    // The event lists only knob 3 as held; knob 5 in the same request is still applied.
    const JsonValue* held = event.find("held");
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->items.size(), 1u);
    EXPECT_EQ(held->items[0].number, 3.0);

    JsonValue now = state();
    EXPECT_EQ(knobValue(now, 3), 200.0);
    EXPECT_TRUE(knobHeld(now, 3));
    EXPECT_EQ(knobValue(now, 5), 20.0);

    expectAck("release 3");
    now = state();
    EXPECT_FALSE(knobHeld(now, 3));
    EXPECT_EQ(knobValue(now, 3), 200.0) << "releasing keeps the front panel's value";

    get("/knob?3/10");
    // After the release, a remote value reaches knob 3 again.
    EXPECT_EQ(knobValue(state(), 3), 10.0);
}

TEST_F(SvaUnitHttp, UnknownPagesGet404)
{
    startUnit();
    // Paths match exactly: no other case, no trailing slash, no extra characters and no other page
    // name.
    for (const char* page : { "/", "/index.html", "/DINFO", "/dinfox", "/knobs?1/2", "/info/", "/dinfo/" })
    {
        const std::string answer = get(page);
        EXPECT_TRUE(startsWith(answer, "HTTP/1.1 404 ")) << page << "\n" << answer;
        EXPECT_NE(answer.find("Error 404"), std::string::npos) << page;
    }
}

TEST_F(SvaUnitHttp, MalformedRequestsGet400AndTheServerStaysUp)
{
    startUnit();
    // Covers a binary non-HTTP head, a missing or wrong target or version, a lower-case method, a
    // double space, a header line without a colon and an unfinished head, then knob queries with
    // no value, id 9, non-decimal values, and empty, leading, trailing or double slashes.
    const std::string bad[] = {
        std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 16),
        "garbage\r\n\r\n",
        "GET\r\n\r\n",
        "GET /dinfo\r\n\r\n",
        "GET dinfo HTTP/1.1\r\n\r\n",
        "GET /dinfo HTTP/2.0\r\n\r\n",
        "get /dinfo HTTP/1.1\r\n\r\n",
        "GET  /dinfo HTTP/1.1\r\n\r\n",
        "GET /dinfo HTTP/1.1\r\nno colon here\r\n\r\n",
        "GET /dinfo HTTP/1.1\r\nHost: 127.0.0.1", // incomplete, then the client closes its side
        pluginRequest("/knob?1"),
        pluginRequest("/knob?9/1"),
        pluginRequest("/knob?1/abc"),
        pluginRequest("/knob?1/nan"),
        pluginRequest("/knob?1/0x10"),
        pluginRequest("/knob?"),
        pluginRequest("/knob"),
        pluginRequest("/knob?1/2/"),
        pluginRequest("/knob?/1/2"),
        pluginRequest("/knob?1//2"),
    };

    for (const std::string& request : bad)
    {
        std::string answer;
        // A request without a blank line would never end, so it goes through sendHalfClosed, whose
        // shutdown lets the unit see the end of the stream.
        if (request.find("\r\n\r\n") == std::string::npos)
        {
            // Send the incomplete head and close the sending side so that the unit sees the end.
            answer = sendHalfClosed(unit->httpPort(), request);
        }
        else
        {
            answer = raw(request);
        }

        EXPECT_TRUE(startsWith(answer, "HTTP/1.1 400 ")) << "request: " << request << "\nanswer: " << answer;
        // After each rejected request, a normal /dinfo request must still be answered with the
        // default serial.
        EXPECT_EQ(serialFromDeviceInfo(get("/dinfo")), defaultSerial) << "server down after: " << request;
    }

    const JsonValue now = state();
    // Ids 0..7 are the unit's eight knobs, and all must still be at their starting value of 0.
    for (size_t id = 0; id < 8; ++id)
        EXPECT_EQ(knobValue(now, id), 0.0) << "a rejected request changed knob " << id;
}

TEST_F(SvaUnitHttp, RejectedKnobRequestIsStillReportedWithItsRawQuery)
{
    startUnit();
    get("/knob?2/50/9/1");
    JsonValue event;
    ASSERT_TRUE(unit->waitEvent("knob", event));
    EXPECT_EQ(event.str("query"), "2/50/9/1");
    EXPECT_EQ(event.num("status"), 400);
    EXPECT_FALSE(event.str("error").empty());
    EXPECT_EQ(knobValue(state(), 2), 0.0) << "nothing of a rejected request is applied";
}

TEST_F(SvaUnitHttp, OtherMethodsGet405)
{
    startUnit();
    // The request-line parser accepts POST (see RequestLineParsing), so the 405 comes from the
    // page handling, and the knob must stay unchanged.
    const std::string answer = raw("POST /knob?1/2 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(startsWith(answer, "HTTP/1.1 405 ")) << answer;
    EXPECT_EQ(knobValue(state(), 1), 0.0);
}

TEST_F(SvaUnitHttp, OversizedRequestIsRefusedAndTheServerStaysUp)
{
    startUnit();
    // 20000 bytes of header with no end of head; the unit must answer 431 without waiting for the
    // rest.
    const std::string huge = "GET /dinfo HTTP/1.1\r\nX-Pad: " + std::string(20000, 'a');
    std::string answer;
    ASSERT_TRUE(httpExchange(unitIp, unit->httpPort(), huge, answer));
    EXPECT_TRUE(startsWith(answer, "HTTP/1.1 431 ")) << answer.substr(0, 200);
    EXPECT_EQ(serialFromDeviceInfo(get("/dinfo")), defaultSerial);
}

TEST_F(SvaUnitHttp, SilentClientDoesNotBlockOthersAndIsTimedOut)
{
    startUnit();

    std::string silentAnswer;
    // Connects and sends nothing, waiting up to 5000 ms; the unit must answer 408 within that
    // time, while the requests below are served in the meantime.
    std::thread silent([&] { httpExchange(unitIp, unit->httpPort(), "", silentAnswer, 5000); });

    // While the silent connection is open, other requests are served.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(serialFromDeviceInfo(get("/dinfo")), defaultSerial);
    EXPECT_EQ(reportPortFromInfo(get("/info")), reports.port());

    silent.join();
    EXPECT_TRUE(startsWith(silentAnswer, "HTTP/1.1 408 ")) << silentAnswer;
}

TEST_F(SvaUnitHttp, ConnectionFloodIsRefusedWithBusyAndServiceResumes)
{
    startUnit();
    std::vector<int> idle;
    // 70 connections exceed the unit's slots; the probe count below shows that 64 connections hold
    // a slot, so the last one gets the busy answer.
    for (int i = 0; i < 70; ++i)
    {
        const int fd = connectTo(unit->httpPort());
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }

    // The connections beyond the limit are answered at once with 503 and closed.
    std::string busy;
    char buffer[512];
    // recv waits at most the 3 s timeout; if nothing arrives, busy stays empty and the check below
    // fails.
    const ssize_t count = ::recv(idle.back(), buffer, sizeof(buffer), 0);
    if (count > 0)
        busy.assign(buffer, static_cast<size_t>(count));
    EXPECT_TRUE(startsWith(busy, "HTTP/1.1 503 ")) << busy;

    for (const int fd : idle)
        ::close(fd);

    // Each connection that held a slot ends as a probe once its client has gone.
    for (int i = 0; i < 64; ++i)
    {
        JsonValue event;
        ASSERT_TRUE(unit->waitEvent("probe", event)) << "probe " << i;
    }
    EXPECT_EQ(serialFromDeviceInfo(get("/dinfo")), defaultSerial);
}

TEST_F(SvaUnitHttp, ConnectionWithoutRequestIsLoggedAsProbe)
{
    startUnit();
    const int fd = connectTo(unit->httpPort());
    ASSERT_GE(fd, 0);
    ::close(fd);

    JsonValue event;
    // A connection closed without a request is logged as a "probe" with the client's address.
    EXPECT_TRUE(unit->waitEvent("probe", event)) << unit->transcript();
    EXPECT_EQ(event.str("from"), "127.0.0.1");
}

TEST_F(SvaUnitHttp, Dinfo404MakesTheDeviceInfoPageAnErrorPage)
{
    startUnit();
    expectAck("dinfo404 on");
    const std::string page = get("/dinfo");
    EXPECT_TRUE(startsWith(page, "HTTP/1.1 404 ")) << page;
    // On the error page the plug-in's reading finds "Error" where the serial would be, and
    // checkRightDevice gives -1.
    EXPECT_EQ(serialFromDeviceInfo(page), "Error");
    EXPECT_EQ(checkRightDevice(page, defaultSerial, "SVA"), -1);
    EXPECT_EQ(reportPortFromInfo(get("/info")), reports.port()) << "/info is not affected";

    expectAck("dinfo404 off");
    EXPECT_EQ(serialFromDeviceInfo(get("/dinfo")), defaultSerial);
}

TEST_F(SvaUnitHttp, Info500MakesTheInfoPageFail)
{
    startUnit();
    expectAck("info500 on");
    const std::string page = get("/info");
    EXPECT_TRUE(startsWith(page, "HTTP/1.1 500 ")) << page;
    // reportPortFromInfo gives -1 when the info page fails.
    EXPECT_EQ(reportPortFromInfo(page), -1);
    EXPECT_EQ(serialFromDeviceInfo(get("/dinfo")), defaultSerial) << "/dinfo is not affected";

    expectAck("info500 off");
    EXPECT_EQ(reportPortFromInfo(get("/info")), reports.port());
}

TEST_F(SvaUnitHttp, LenientRequestFormsAreServed)
{
    startUnit();
    // HTTP/1.0, lines ending in a bare LF, and a query on a page that takes none are all accepted.
    EXPECT_EQ(serialFromDeviceInfo(raw("GET /dinfo HTTP/1.0\r\n\r\n")), defaultSerial);
    EXPECT_EQ(serialFromDeviceInfo(raw("GET /dinfo HTTP/1.1\nHost: a\n\n")), defaultSerial);
    EXPECT_EQ(serialFromDeviceInfo(raw("GET /dinfo?x=1 HTTP/1.1\r\n\r\n")), defaultSerial);
}

TEST_F(SvaUnitHttp, ManyRequestsInARowAreAllAnswered)
{
    startUnit();
    for (int i = 0; i < 50; ++i)
    {
        const std::string value = std::to_string(i);
        ASSERT_TRUE(startsWith(get("/knob?1/" + value), "HTTP/1.1 200 ")) << "request " << i;
    }
    // The fifty requests are applied in order, so the last value, 49, remains.
    EXPECT_EQ(knobValue(state(), 1), 49.0);
}

} // namespace
} // namespace sva::test
