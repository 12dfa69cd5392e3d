/*
 * Tests MVW::TcpIp, an HTTP client that builds a GET request by hand, reads the reply up to a size
 * cap and keeps the last reply, against a loopback server that can answer, hold the connection, or
 * close silently. The fixture puts the server's port into HTTP_PORT, so each client talks to that
 * server. Other tests cover failure codes and the diagnostic log, stopping through a caller's
 * check or a pool job's exit request, and concurrent callers. They also cover SLAVE_CONNECTED_IP,
 * which follows DEVICE_IP and which worker threads write through the message thread.
 */
#include "modules/logging/DiagnosticLog.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using sva::test::LoopbackHttpServer;
using sva::test::MessageThread;

namespace
{
    using Clock = std::chrono::steady_clock;

    // Uses the steady clock, so timings do not shift with changes to the wall clock; the result is
    // in fractional milliseconds.
    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // The client takes its port from HTTP_PORT; a tree without it gives port 80, as the last test
    // checks.
    juce::ValueTree makeState (int httpPort)
    {
        juce::ValueTree state ("SVA");
        state.setProperty (DEVICE_NAME, "SVA", nullptr);
        state.setProperty (HTTP_PORT, httpPort, nullptr);
        return state;
    }

    // Drops only empty lines, so that size differences count log entries.
    juce::StringArray logLines()
    {
        const auto file = MVW::DiagnosticLog::folderFor ("SVA").getChildFile (MVW::DiagnosticLog::fileName());
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        lines.removeEmptyStrings (false);
        return lines;
    }

    /** A fixture with a client whose HTTP port is the server's. */
    struct TcpIpFixture : ::testing::Test
    {
        // Calling start again, as the large-response loop does, replaces server, tree and client
        // together, so each round's client uses its own server's port.
        void start (LoopbackHttpServer::Options options = {})
        {
            server = std::make_unique<LoopbackHttpServer> (std::move (options));
            ASSERT_TRUE (server->listening());
            state = makeState (server->port());
            client = std::make_unique<MVW::TcpIp> ("SVA", state);
        }

        std::unique_ptr<LoopbackHttpServer> server;
        juce::ValueTree state;
        std::unique_ptr<MVW::TcpIp> client;
    };

    // The body follows a letter pattern, so a dropped, repeated or reordered chunk changes the
    // text; for example i = 0 gives 'a' and i = 1 gives 'h', because 7 % 26 is 7.
    std::string bigResponse (size_t bodyBytes)
    {
        std::string body;
        body.reserve (bodyBytes);
        for (size_t i = 0; i < bodyBytes; ++i)
            body.push_back (static_cast<char> ('a' + (i * 7 + i / 13) % 26));
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string (bodyBytes) + "\r\n\r\n" + body;
    }
} // namespace

TEST_F (TcpIpFixture, SendsExactlyTheHandWrittenRequestWithABareHostLine)
{
    start();

    // A high port, so that a port in the Host line would show.
    ASSERT_GT (server->port(), 1024);
    const auto response = client->fetch ("/dinfo", "127.0.0.1");

    ASSERT_TRUE (server->waitForRequests (1, 2000));
    // The exact bytes show a Host line without a port and a request that asks the server to close,
    // so the read can end when the connection closes.
    EXPECT_EQ (server->requests()[0].bytes, "GET /dinfo HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // 21 bytes for the request line with CRLF, 18 for "Host: " plus the ten-character host and
    // CRLF, 19 for the Connection line, and 2 for the blank line make 60.
    EXPECT_EQ (MVW::TcpIp::buildRequest ("/dinfo", "192.0.2.10").length(), 60);

    EXPECT_EQ (response.status, 1);
    EXPECT_EQ (response.text, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
    EXPECT_EQ (client->getLastResponse(), response.text);
    // These two give only the status or only the text of the same exchange that fetch performs.
    EXPECT_EQ (client->httpGetStatus ("/info", "127.0.0.1"), 1);
    EXPECT_EQ (client->httpGet ("/info", "127.0.0.1"), response.text);
}

TEST_F (TcpIpFixture, AnErrorStatusIsStillAResponse)
{
    LoopbackHttpServer::Options options;
    options.response = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n<h1>Error 404</h1>";
    start (options);

    // Status 1 means bytes came back; the HTTP status line inside is not judged, so a 404 page is
    // still stored as the last response.
    EXPECT_EQ (client->httpGetStatus ("/dinfo", "127.0.0.1"), 1);
    EXPECT_EQ (client->getLastResponse(), juce::String (options.response));
}

TEST_F (TcpIpFixture, ResponsesLargerThanOneReadArriveWhole)
{
    // Sizes just below and just above 4096 bytes, plus one far larger, check that a reply spread
    // over several reads is put together whole.
    for (const size_t bodyBytes : { size_t (4096), size_t (4097), size_t (150000) })
    {
        LoopbackHttpServer::Options options;
        options.response = bigResponse (bodyBytes);
        start (options);

        const auto response = client->fetch ("/dinfo", "127.0.0.1");
        EXPECT_EQ (response.status, 1);
        EXPECT_EQ (response.text.toStdString(), options.response) << bodyBytes;
    }
}

TEST_F (TcpIpFixture, AResponseIsCutAtOneMebibyte)
{
    LoopbackHttpServer::Options options;
    // The server sends half as much again as the limit, so the cut shows: the client keeps exactly
    // the leading maxResponseBytes and still reports success.
    options.response = bigResponse (3 * MVW::TcpIp::maxResponseBytes / 2);
    start (options);

    const auto response = client->fetch ("/dinfo", "127.0.0.1");
    EXPECT_EQ (response.status, 1);
    // The byte count equals the character count here because the body is all ASCII letters.
    EXPECT_EQ (response.text.getNumBytesAsUTF8(), static_cast<size_t> (MVW::TcpIp::maxResponseBytes));
    EXPECT_EQ (response.text.toStdString(), options.response.substr (0, static_cast<size_t> (MVW::TcpIp::maxResponseBytes)));
}

TEST_F (TcpIpFixture, AUnitThatClosesSilentlyGivesAnEmptyResponse)
{
    LoopbackHttpServer::Options options;
    options.behaviour = LoopbackHttpServer::Behaviour::closeSilently;
    start (options);

    // The planted value shows that an empty reply replaces the last response, unlike the failure
    // cases below, which keep it.
    client->setLastResponse ("earlier");
    EXPECT_EQ (client->httpGetStatus ("/dinfo", "127.0.0.1"), 1);
    EXPECT_EQ (client->getLastResponse(), "");
    EXPECT_EQ (client->httpGet ("/dinfo", "127.0.0.1"), "");
}

TEST_F (TcpIpFixture, AnAnswerWithoutCloseEndsAfterTheReadTimeout)
{
    LoopbackHttpServer::Options options;
    options.behaviour = LoopbackHttpServer::Behaviour::replyAndHold;
    start (options);

    const auto begin = Clock::now();
    const auto response = client->fetch ("/info", "127.0.0.1");
    const auto took = millisecondsSince (begin);

    EXPECT_EQ (response.status, 1);
    EXPECT_EQ (response.text.toStdString(), options.response);
    // The read time-out ends it, not the server's close (which never comes) nor the limit for a whole
    // response, 8 s later: a deadline with room for a loaded machine.
    EXPECT_GE (took, MVW::TcpIp::readTimeoutMs - 50);
    EXPECT_LT (took, MVW::TcpIp::responseTimeLimitMs);
}

TEST_F (TcpIpFixture, FailuresReturnTheirCodesAndKeepTheLastResponse)
{
    start();
    ASSERT_EQ (client->httpGetStatus ("/dinfo", "127.0.0.1"), 1);
    const auto earlier = client->getLastResponse();
    const auto linesBefore = logLines().size();

    // Page before host: an empty page logs once, an empty host alone does not.
    EXPECT_EQ (client->httpGetStatus ("", "127.0.0.1"), -3);
    EXPECT_EQ (client->httpGet ("/dinfo", ""), "Error");
    EXPECT_EQ (client->fetch ("", "").status, -3);

    const auto lines = logLines();
    ASSERT_EQ (lines.size(), linesBefore + 2);
    // The newest entry starts with code 202 and its message and names the source file, with the
    // fields separated by ':::'.
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("202:::No webpage specified:::")) << lines[lines.size() - 1];
    EXPECT_TRUE (lines[lines.size() - 1].contains ("TcpIp.cpp:::"));

    // Nothing listens on this port any more.
    const int closedPort = server->port();
    // Destroying the server frees its port, so nothing accepts a connection there; an unresolvable
    // host gives the same -6.
    server.reset();
    juce::ValueTree otherState = makeState (closedPort);
    MVW::TcpIp otherClient ("SVA", otherState);
    otherClient.setLastResponse (earlier);
    EXPECT_EQ (otherClient.httpGetStatus ("/dinfo", "127.0.0.1"), -6);
    EXPECT_EQ (otherClient.httpGet ("/dinfo", "127.0.0.1"), "Error");
    EXPECT_EQ (otherClient.httpGetStatus ("/dinfo", "no-such-host.invalid"), -6);
    EXPECT_EQ (otherClient.getLastResponse(), earlier);
}

TEST_F (TcpIpFixture, ACallerThatIsAskedToStopGetsControlBackQuickly)
{
    LoopbackHttpServer::Options options;
    options.behaviour = LoopbackHttpServer::Behaviour::hold;
    start (options);

    std::atomic<bool> stop { false };
    // The flag flips after 100 ms, while fetch is waiting on a connection the server holds open.
    std::thread stopper ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (100)); stop = true; });

    const auto begin = Clock::now();
    // The given function is polled during the wait, and -8 reports that the call was stopped.
    const auto response = client->fetch ("/dinfo", "127.0.0.1", [&] { return stop.load(); });
    const auto took = millisecondsSince (begin);
    stopper.join();

    // The status says it was stopped; the deadline, the read time-out it would otherwise wait, says the
    // stop was not merely noticed at the end.
    EXPECT_EQ (response.status, -8);
    EXPECT_LT (took, MVW::TcpIp::readTimeoutMs);

    // A pool job needs no function: its own exit request is seen.
    juce::ThreadPool pool (1);
    std::atomic<int> jobStatus { 0 };
    // No check is passed, so the client falls back to the pool job's exit request, which
    // removeAllJobs with interruption raises.
    pool.addJob ([&] { jobStatus = client->fetch ("/dinfo", "127.0.0.1").status; });
    // The second request counts this job after the first fetch, so the job is already waiting on
    // the held connection before it is asked to stop.
    ASSERT_TRUE (server->waitForRequests (2, 2000));
    EXPECT_TRUE (pool.removeAllJobs (true, 1000));
    EXPECT_EQ (jobStatus.load(), -8);
}

TEST_F (TcpIpFixture, ConcurrentCallersEachGetTheirOwnAnswer)
{
    start();
    LoopbackHttpServer::Options otherOptions;
    otherOptions.response = "HTTP/1.1 200 OK\r\n\r\nother unit";
    // A second server on the same port but another loopback address makes the host the only
    // difference between the callers, so any shared reply state would hand one caller the other's
    // text.
    LoopbackHttpServer other (otherOptions, "127.0.0.2", server->port());
    ASSERT_TRUE (other.listening());

    std::atomic<int> wrong { 0 };
    auto caller = [&] (const char* host, const std::string& expected) {
        for (int i = 0; i < 40; ++i)
            if (client->fetch ("/dinfo", host).text.toStdString() != expected)
                ++wrong;
    };

    std::thread a (caller, "127.0.0.1", LoopbackHttpServer::Options().response);
    std::thread b (caller, "127.0.0.2", otherOptions.response);
    a.join();
    b.join();
    EXPECT_EQ (wrong.load(), 0);
}

//==============================================================================
TEST_F (TcpIpFixture, TheConnectedAddressFollowsDeviceIpAndSetConnectedIp)
{
    start();
    // Writing DEVICE_IP on the root copies it into SLAVE_CONNECTED_IP at once, with no pumping
    // needed.
    state.setProperty (DEVICE_IP, "10.77.1.2", nullptr);
    EXPECT_EQ (state.getProperty (SLAVE_CONNECTED_IP).toString(), "10.77.1.2");
    EXPECT_EQ (client->getConnectedIp(), "10.77.1.2");

    // The probe tests the connected address, whatever DEVICE_IP holds.
    client->setConnectedIp ("127.0.0.1");
    EXPECT_EQ (state.getProperty (SLAVE_CONNECTED_IP).toString(), "127.0.0.1");
    // The probe gives 1 where the server answers and 0 for an address where it is not bound.
    EXPECT_EQ (client->probeConnection(), 1);
    client->setConnectedIp ("127.0.0.3");
    EXPECT_EQ (client->probeConnection(), 0);

    // The next change of DEVICE_IP takes over again, also a change to "".
    state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
    EXPECT_EQ (client->getConnectedIp(), "127.0.0.1");
    // An empty DEVICE_IP is copied as well rather than being ignored.
    state.setProperty (DEVICE_IP, "", nullptr);
    EXPECT_EQ (state.getProperty (SLAVE_CONNECTED_IP).toString(), "");

    // A device-list entry's DEVICE_IP also sets the connected address to the root's DEVICE_IP.
    state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
    client->setConnectedIp ("127.0.0.5");
    juce::ValueTree entry (DEVICE_IP);
    state.appendChild (entry, nullptr);
    entry.setProperty (DEVICE_IP, "10.77.0.9", nullptr);
    EXPECT_EQ (client->getConnectedIp(), "127.0.0.1");
}

TEST_F (TcpIpFixture, AWorkerThreadsWriteLandsOnTheMessageThreadBeforeItReturns)
{
    start();

    // Records whether the change to SLAVE_CONNECTED_IP was delivered on the message thread.
    struct ThreadRecorder : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            if (property == SLAVE_CONNECTED_IP)
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
        std::atomic<bool> onMessageThread { false };
    } recorder;
    state.addListener (&recorder);

    std::atomic<bool> done { false };
    juce::String seenRightAfter;
    // setConnectedIp from a worker returns only after the message thread has applied the write,
    // which is why the value read right after it already matches.
    std::thread worker ([&] {
        client->setConnectedIp ("10.77.3.4");
        seenRightAfter = client->getConnectedIp();
        done = true;
    });

    // This thread has to keep pumping messages, or the worker's posted write could not run.
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return done.load(); }, 3000));
    worker.join();

    EXPECT_EQ (seenRightAfter, "10.77.3.4");
    EXPECT_EQ (state.getProperty (SLAVE_CONNECTED_IP).toString(), "10.77.3.4");
    EXPECT_TRUE (recorder.onMessageThread.load());
    state.removeListener (&recorder);
}

TEST_F (TcpIpFixture, AWaitingWriterGivesUpWhenItsJobIsAskedToStop)
{
    start();

    // The message thread is busy here (not pumping), as when the processor's destructor waits for a job.
    juce::ThreadPool pool (1);
    std::atomic<bool> returned { false };
    pool.addJob ([&] { client->setConnectedIp ("10.77.5.6"); returned = true; });

    // 100 ms without pumping: the writer must still be waiting.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (returned.load());

    // Without the stop the writer would give up only at its own limit, about 1.9 s from here; the deadline
    // leaves a loaded machine 1.5 s for a check made every few milliseconds.
    const auto begin = Clock::now();
    // removeAllJobs asks the job to exit, and the waiting writer watches that request.
    EXPECT_TRUE (pool.removeAllJobs (true, 10000));
    EXPECT_LT (millisecondsSince (begin), MVW::TcpIp::connectedIpWriteWaitMs - 500.0);
    EXPECT_TRUE (returned.load());

    // The posted write still lands once the message thread runs again.
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return state.getProperty (SLAVE_CONNECTED_IP).toString() == "10.77.5.6"; }, 1000));
}

TEST_F (TcpIpFixture, AnOvertakenPostedWriteIsSkipped)
{
    start();

    std::atomic<bool> done { false };
    std::thread worker ([&] { client->setConnectedIp ("10.77.6.1"); done = true; });

    // The worker has made its call and waits for the message thread, which writes a newer address first.
    for (int i = 0; i < 200 && client->getConnectedIp() != "10.77.6.1"; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // Made on the message thread, this write lands directly, so the worker's older posted write
    // must be skipped when it runs, or it would undo this one.
    client->setConnectedIp ("10.77.6.2");

    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return done.load(); }, 3000));
    worker.join();
    // A further 20 ms of pumping gives any still-queued write the chance to land before the
    // checks.
    MessageThread::pumpFor (20);

    EXPECT_EQ (state.getProperty (SLAVE_CONNECTED_IP).toString(), "10.77.6.2");
    EXPECT_EQ (client->getConnectedIp(), "10.77.6.2");
}

TEST (TcpIp, ARedirectKeepsTheHttpPortAndFollowsTheNewTree)
{
    juce::ValueTree state = makeState (8080);
    MVW::TcpIp client ("SVA", state);
    EXPECT_EQ (client.getHttpPort(), 8080);

    state = makeState (9090); // what a preset load does to the processor's tree
    // The port was taken when the client was built, so the new tree's 9090 is not picked up.
    EXPECT_EQ (client.getHttpPort(), 8080);

    state.setProperty (DEVICE_IP, "10.77.8.8", nullptr);
    // The listening moves with the redirect: a write to the new tree still updates
    // SLAVE_CONNECTED_IP.
    EXPECT_EQ (state.getProperty (SLAVE_CONNECTED_IP).toString(), "10.77.8.8");

    state.setProperty (TCP_QUIT, 1, nullptr);
    EXPECT_TRUE (state.getProperty (TCP_EXIT).isBool());
    // TCP_QUIT set to 1 must produce TCP_EXIT as a true bool, checked by type as well as by value.
    EXPECT_TRUE (static_cast<bool> (state.getProperty (TCP_EXIT)));
}

TEST (TcpIp, TheHttpPortDefaultsTo80)
{
    juce::ValueTree state ("SVA");
    MVW::TcpIp client ("SVA", state);
    EXPECT_EQ (client.getHttpPort(), 80);
}

