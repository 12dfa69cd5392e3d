// Instances of one process that follow one unit share its link: while the unit sends no reports it is
// checked at most once a second for all of them, backing off to five seconds while nothing changes, and again
// soon after any report. A program whose report port another one holds says so and checks the unit only
// every five seconds, and follows it once the port is free, also when the other program took the unit's new
// report port while the unit was away.
#include "tests/connection/ConnectionFixture.h"
#include "plugin/editor/LinkStatus.h"
#include "plugin/processor/UnitLinks.h"
#include "tests/support/TestSocketApi.h"

#include <cstdio>
#include <utility>

using namespace sva::test;

namespace
{
    const std::string linkSerial ("SVLINK0001");
    const juce::String unitIp ("10.77.1.2");

    /** Every request the unit sees from now on (HTTP requests and empty probe connections), with when it was
        read from the unit's output. */
    class RequestLog
    {
    public:
        struct Request
        {
            double atMs;
            std::string kind, target;
        };

        explicit RequestLog (ChildProcess& u) : unit (u) { restart(); }

        void restart()
        {
            read();
            next = unit.received().size();
            requests.clear();
            startMs = juce::Time::getMillisecondCounterHiRes();
        }

        void read()
        {
            std::string line;
            while (unit.readLine (line, 1)) {}

            const auto now = juce::Time::getMillisecondCounterHiRes() - startMs;
            for (; next < unit.received().size(); ++next)
            {
                const auto event = juce::JSON::parse (juce::String (unit.received()[next]));
                const auto kind = event.getProperty ("event", {}).toString().toStdString();
                if (kind == "probe" || kind == "http" || kind == "knob")
                    requests.push_back ({ now, kind, event.getProperty ("target", {}).toString().toStdString() });
            }
        }

        /** Pumps until the unit has seen no request for `quietMs` (what binding sent has passed; a slow machine
            may still be probing the unit for the last instance), then starts the log afresh. False when it never
            went quiet within `limitMs`. */
        bool settle (double quietMs, int limitMs)
        {
            auto lastSeen = juce::Time::getMillisecondCounterHiRes();
            auto seen = requests.size();
            const bool quiet = MessageThread::pumpUntil ([&]
            {
                read();
                const auto now = juce::Time::getMillisecondCounterHiRes();
                if (requests.size() != seen)
                {
                    seen = requests.size();
                    lastSeen = now;
                }
                return now - lastSeen >= quietMs;
            }, limitMs);
            restart();
            return quiet;
        }

        /** Pumps the message loop for this long, reading the unit's output as it comes. */
        void pumpFor (int ms)
        {
            MessageThread::pumpUntil ([this] { read(); return false; }, ms);
        }

        int count (const std::string& target) const
        {
            int n = 0;
            for (const auto& request : requests)
                n += request.target == target ? 1 : 0;
            return n;
        }

        std::vector<double> gaps() const
        {
            std::vector<double> result;
            for (size_t i = 1; i < requests.size(); ++i)
                result.push_back (requests[i].atMs - requests[i - 1].atMs);
            return result;
        }

        std::string describe() const
        {
            std::string text;
            for (const auto& request : requests)
                text += std::to_string (static_cast<int> (request.atMs)) + " ms " + request.kind + " " + request.target + "\n";
            return text;
        }

        std::vector<Request> requests;

    private:
        ChildProcess& unit;
        size_t next = 0;
        double startMs = 0;
    };

    class SharedUnitLink : public ConnectionFixture
    {
    protected:
        void TearDown() override
        {
            instances.clear();
            ConnectionFixture::TearDown();
        }

        /** Makes this many instances and waits until each is bound to the unit and hears its reports. */
        bool startInstances (ChildProcess& unit, int count)
        {
            for (int i = 0; i < count; ++i)
                instances.push_back (std::make_unique<MVW::PluginProcessor>());

            return pumpReadingUnit (unit, [this] { return allOf ([] (MVW::PluginProcessor& p) {
                return isBoundTo (p, unitIp) && p.udpReceiver->isConnected(); }); }, 60000);
        }

        bool allOf (const std::function<bool (MVW::PluginProcessor&)>& predicate)
        {
            for (auto& instance : instances)
                if (! predicate (*instance))
                    return false;
            return true;
        }

        std::vector<std::unique_ptr<MVW::PluginProcessor>> instances;
    };
} // namespace

TEST_F (SharedUnitLink, EightInstancesOnASilentUnitCostItOneRequestASecondBackingOffToFive)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    auto* unit = startUnit (2, linkSerial);
    ASSERT_NE (unit, nullptr);
    ASSERT_TRUE (startInstances (*unit, 8));
    EXPECT_EQ (MVW::UnitLinks::getNumLinks(), 1) << "the instances of one unit hold links of their own";

    RequestLog log (*unit);
    ASSERT_TRUE (log.settle (1500.0, 15000)) << "the instances never stopped asking the reporting unit";
    ASSERT_TRUE (unit->sendLine ("silent"));
    log.pumpFor (19000);

    // The unit still answers: nobody lets it go, and nobody asks it anything but its "/info" page.
    EXPECT_TRUE (allOf ([] (MVW::PluginProcessor& p) { return p.currentIp == unitIp; }));
    EXPECT_EQ (log.count ("/dinfo"), 0) << log.describe();
    EXPECT_EQ (log.count ("/info"), static_cast<int> (log.requests.size())) << log.describe();

    // Reports stop being missed after 3 s; then checks 1, 2, 4, 5 and 5 s apart (each a little later on the
    // 1 s timer): at least four in the remaining 16 s, at most one a second, the later ones five seconds apart.
    const auto gaps = log.gaps();
    ASSERT_GE (log.requests.size(), 4u) << log.describe();
    for (size_t i = 0; i < gaps.size(); ++i)
    {
        EXPECT_GE (gaps[i], 800.0) << "request " << i + 1 << " came too soon:\n" << log.describe();
        if (i >= 3)
        {
            EXPECT_GE (gaps[i], 4500.0) << "no back-off to five seconds:\n" << log.describe();
        }
    }
    EXPECT_LE (log.requests.size(), 7u) << log.describe();

    std::printf ("[ figures  ] 8 instances, silent unit: %d requests in %.1f s\n", static_cast<int> (log.requests.size()), 19.0);
}

TEST_F (SharedUnitLink, AReportFromTheUnitEndsTheBackOffAtOnce)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    auto* unit = startUnit (2, linkSerial);
    ASSERT_NE (unit, nullptr);
    ASSERT_TRUE (startInstances (*unit, 4));

    RequestLog log (*unit);
    ASSERT_TRUE (unit->sendLine ("silent"));
    log.pumpFor (17000);
    const auto gaps = log.gaps();
    ASSERT_GE (gaps.size(), 4u) << log.describe();
    ASSERT_GE (gaps.back(), 4500.0) << "the checks never backed off:\n" << log.describe();

    // The unit reports again, and falls silent again: the first two checks are again about a second apart.
    ASSERT_TRUE (unit->sendLine ("resume"));
    ASSERT_TRUE (pumpReadingUnit (*unit, [this] { return allOf ([] (MVW::PluginProcessor& p) {
        return static_cast<bool> (p.apvts.state.getProperty (UDP_CONNECTED)); }); }, 10000));
    log.restart();
    ASSERT_TRUE (unit->sendLine ("silent"));
    log.pumpFor (7000);

    ASSERT_GE (log.requests.size(), 2u) << log.describe();
    EXPECT_LT (log.gaps().front(), 4000.0) << "the back-off outlived the report:\n" << log.describe();
}

#if ! defined (_WIN32)
TEST_F (SharedUnitLink, AfterAnOutageWhereAnotherProgramTookTheNewReportPortItIsShownBusyAndFollowedOnceFree)
{
    SVA_CONNECTION_REQUIRES_UNIT();
#ifdef SVA_UNIT_PATH
    auto* unit = startUnit (2, linkSerial);
    ASSERT_NE (unit, nullptr);
    ASSERT_TRUE (startInstances (*unit, 4));

    // The unit goes away, and comes back with another report port (a power cycle), which the other program
    // on this computer has bound first.
    unit->stop();
    MessageThread::pumpUntil ([this] { return allOf ([] (MVW::PluginProcessor& p) { return p.currentIp.isEmpty(); }); }, 30000);

    struct Holder
    {
        int socket = openSocket (AF_INET, SOCK_DGRAM, 0);
        ~Holder() { release(); }
        void release() { if (socket >= 0) closeSocket (std::exchange (socket, -1)); }
    } holder;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (5006);
    address.sin_addr.s_addr = htonl (INADDR_ANY);
    ASSERT_EQ (::bind (holder.socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    // The unit comes back at its address: the instances bind it and say that the port is busy.
    unit = topology->startUnit (*peers[2], SVA_UNIT_PATH, { "--bind", unitIp.toStdString(), "--serial", linkSerial,
                                                            "--report-interval-ms", "50", "--report-port", "5006" });
    ASSERT_NE (unit, nullptr) << topology->lastError();
    const bool shownBusy = pumpReadingUnit (*unit, [this] { return allOf ([] (MVW::PluginProcessor& p) {
        return p.currentIp == unitIp && static_cast<int> (p.apvts.state.getProperty (REPORT_PORT_BUSY, 0)) == 5006
            && ! static_cast<bool> (p.apvts.state.getProperty (CONNECTION)); }); }, 40000);
    ASSERT_TRUE (shownBusy) << "busy " << instances[0]->apvts.state.getProperty (REPORT_PORT_BUSY).toString()
                            << ", bound to \"" << instances[0]->currentIp << "\"";

    for (auto& instance : instances)
    {
        const auto shown = LinkStatus::fromState (instance->apvts.state, instance->udpReceiver->getLastReportTime());
        EXPECT_EQ (shown.kind, LinkStatus::Kind::reportPortBusy);
        EXPECT_EQ (shown.headline, "Report port 5006 is busy");
    }

    // Deaf to the unit, the process asks it at most once in five seconds.
    RequestLog log (*unit);
    ASSERT_TRUE (log.settle (1500.0, 15000)) << "the instances never stopped asking the unit";
    log.pumpFor (16000);
    EXPECT_LE (log.requests.size(), 4u) << log.describe();
    for (const auto gap : log.gaps())
    {
        EXPECT_GE (gap, 4500.0) << log.describe();
    }
    EXPECT_TRUE (allOf ([] (MVW::PluginProcessor& p) { return p.currentIp == unitIp; }));

    // The other program lets go: every instance takes the port and follows the unit's reports.
    holder.release();
    const bool followed = pumpReadingUnit (*unit, [this] { return allOf ([] (MVW::PluginProcessor& p) {
        return static_cast<int> (p.apvts.state.getProperty (REPORT_PORT_BUSY, 0)) == 0 && p.udpReceiver->isConnected()
            && isBoundTo (p, unitIp); }); }, 4 * MVW::UDPReceiver::busyPortRetryMs + 10000);
    EXPECT_TRUE (followed) << "busy " << instances[0]->apvts.state.getProperty (REPORT_PORT_BUSY).toString()
                           << ", listening " << instances[0]->udpReceiver->getListeningPort();
#endif
}
#endif
