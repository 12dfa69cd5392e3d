// After an outage the unit and the plug-in hold the same value for every knob again: a value the host set
// while the unit was away reaches the unit, every other knob follows the unit.
#include "tests/connection/ConnectionFixture.h"
#include "tests/support/UnitKnobPositions.h"

#include <array>
#include <optional>

using namespace sva::test;

namespace
{
    constexpr int numKnobs = 8;
    using KnobValues = UnitKnobValues;

    /** How the unit goes away and comes back. */
    enum class WayBack
    {
        reportsResume,      // its reports stop for a while; it answers HTTP throughout
        linkBackUp,         // its network link goes down and comes up again
        restartSamePort,    // switched off until the plug-in lets it go, then on again with the same report port
        restartNewPort,     // the same, reporting to another port afterwards
        powerCycleNewPort   // switched off and on while its link is down (the address just goes quiet), new port
    };

    struct ResyncCase
    {
        WayBack way;
        bool hostMovesKnobMeanwhile;
    };

    bool restarts (WayBack way) { return way == WayBack::restartSamePort || way == WayBack::restartNewPort || way == WayBack::powerCycleNewPort; }

    const char* wayName (WayBack way)
    {
        switch (way)
        {
            case WayBack::reportsResume:     return "ReportsResume";
            case WayBack::linkBackUp:        return "LinkBackUp";
            case WayBack::restartSamePort:   return "RestartSamePort";
            case WayBack::restartNewPort:    return "RestartNewPort";
            case WayBack::powerCycleNewPort: return "PowerCycleNewPort";
        }
        return "Unknown";
    }

    void PrintTo (const ResyncCase& c, std::ostream* out)
    {
        *out << wayName (c.way) << (c.hostMovesKnobMeanwhile ? ", host moves a knob" : ", host moves nothing");
    }

    // The unit's positions before the outage (bypass on, knob k at 10 k + 1); the host then moves knob 6.
    const KnobValues unitStartPositions { 1, 11, 21, 31, 41, 51, 61, 71 };
    constexpr float hostValueBeforeOutage = 120.0f; // knob 6, sent while the unit is there
    constexpr float hostValueDuringOutage = 201.5f; // knob 3, set while the unit is away
    constexpr float unitValueDuringOutage = 77.0f;  // knob 5, moved on the unit while it is away (when it runs on)

    class ResyncFixture : public ConnectionFixture
    {
    protected:
        static std::vector<std::string> unitOptions (int reportPort)
        {
            return { "--bind", "10.77.1.2", "--serial", "SVRESYNC01", "--report-interval-ms", "50",
                     "--report-port", std::to_string (reportPort) };
        }

        ChildProcess* startUnitOn (const NetTopology::Peer& peer, int reportPort)
        {
#ifdef SVA_UNIT_PATH
            auto* started = topology->startUnit (peer, SVA_UNIT_PATH, unitOptions (reportPort));
            if (started == nullptr)
                ADD_FAILURE() << topology->lastError();
            return started;
#else
            juce::ignoreUnused (peer, reportPort);
            return nullptr;
#endif
        }

        bool setLink (const NetTopology::Peer& peer, bool up)
        {
            return topology->run ("ip netns exec " + peer.netns + " ip link set " + peer.interfaceName + (up ? " up" : " down"));
        }

        static std::optional<KnobValues> unitPositions (ChildProcess& unit) { return askUnitKnobPositions (unit); }

        static KnobValues pluginPositions (MVW::PluginProcessor& processor)
        {
            KnobValues values {};
            for (int knob = 0; knob < numKnobs; ++knob)
                values[(size_t) knob] = plainValue (processor, juce::String (knob).toRawUTF8());
            return values;
        }

        static bool same (const KnobValues& a, const KnobValues& b)
        {
            for (int knob = 0; knob < numKnobs; ++knob)
                if (std::abs (a[(size_t) knob] - b[(size_t) knob]) > 0.005f)
                    return false;
            return true;
        }

        static std::string describe (const KnobValues& values)
        {
            std::string text;
            for (const auto value : values)
                text += (text.empty() ? "" : " ") + juce::String (value).toStdString();
            return text;
        }

        /** The knob requests the unit received from line `from` of its output on, as their pairs. */
        static std::vector<std::vector<std::pair<std::string, std::string>>> knobRequestsSince (ChildProcess& unit, size_t from)
        {
            std::string line;
            while (unit.readLine (line, 1)) {}

            std::vector<std::vector<std::pair<std::string, std::string>>> requests;
            for (auto i = from; i < unit.received().size(); ++i)
            {
                const auto event = juce::JSON::parse (juce::String (unit.received()[i]));
                if (event.getProperty ("event", {}).toString() != "knob")
                    continue;

                auto& pairs = requests.emplace_back();
                if (const auto* list = event.getProperty ("pairs", {}).getArray())
                    for (const auto& pair : *list)
                        if (pair.size() == 2)
                            pairs.emplace_back (pair[0].toString().toStdString(), pair[1].toString().toStdString());
            }
            return requests;
        }

        void TearDown() override
        {
            processorOwner.reset(); // before its unit and network go
            ConnectionFixture::TearDown();
        }

        /** Starts the unit at 10.77.1.2 with its knobs at unitStartPositions, builds the processor and waits
            until it is bound to the unit and has taken those positions. */
        ChildProcess* startUnitAndBind()
        {
            peer = topology->addPeer (1, 2);
            auto* started = peer != nullptr ? startUnitOn (*peer, 5601) : nullptr;
            if (started == nullptr)
            {
                ADD_FAILURE() << topology->lastError();
                return nullptr;
            }

            for (int knob = 0; knob < numKnobs; ++knob)
            {
                const auto id = std::to_string (knob);
                started->sendLine ("turn " + id + " " + juce::String (unitStartPositions[(size_t) knob]).toStdString());
                started->sendLine ("release " + id);
            }

            processorOwner = std::make_unique<MVW::PluginProcessor>();
            auto& processor = *processorOwner;
            if (! waitUntilBoundTo (processor, "10.77.1.2"))
            {
                ADD_FAILURE() << "not bound to the unit";
                return nullptr;
            }

            if (! MessageThread::pumpUntil ([&] { return same (pluginPositions (processor), unitStartPositions); }, 10000))
            {
                ADD_FAILURE() << "the first report was not taken: " << describe (pluginPositions (processor));
                return nullptr;
            }
            return started;
        }

        /** Sets knob 6 on the host and pumps until the unit holds it and has logged its request: the link is
            settled, and every line the request made has been read. The unit applies a request before it logs
            it, so an answer to "state" can show the value before the request's line is out. */
        bool hostChangeMakesTheRoundTrip (MVW::PluginProcessor& processor, ChildProcess& unit, int timeoutMs)
        {
            const auto hostValueText = juce::String (hostValueBeforeOutage).toStdString();
            const auto linesBefore = unit.received().size();
            setPlainValue (processor, "6", hostValueBeforeOutage);
            const bool shown = MessageThread::pumpUntil ([&] {
                const auto positions = unitPositions (unit);
                if (! positions.has_value() || (*positions)[6] != hostValueBeforeOutage)
                    return false;
                for (const auto& request : knobRequestsSince (unit, linesBefore))
                    for (const auto& pair : request)
                        if (pair == std::make_pair (std::string ("6"), hostValueText))
                            return true;
                return false;
            }, timeoutMs);
            MessageThread::pumpFor (300);
            return shown;
        }

        const NetTopology::Peer* peer = nullptr;
        std::unique_ptr<MVW::PluginProcessor> processorOwner;

        /** Pumps until the plug-in is bound to the unit again, hears it, and both hold the same values. */
        bool waitForAgreement (MVW::PluginProcessor& processor, ChildProcess& unit, int timeoutMs, KnobValues& unitSide)
        {
            auto& state = processor.apvts.state;
            auto nextAsk = juce::Time::getMillisecondCounter();
            return MessageThread::pumpUntil ([&] {
                if (processor.currentIp != "10.77.1.2" || ! static_cast<bool> (state.getProperty (UDP_CONNECTED)))
                    return false;

                if (juce::Time::getMillisecondCounter() < nextAsk)
                    return false;

                nextAsk = juce::Time::getMillisecondCounter() + 200;
                const auto positions = unitPositions (unit);
                if (! positions.has_value())
                    return false;

                unitSide = *positions;
                return same (unitSide, pluginPositions (processor));
            }, timeoutMs);
        }
    };

    class ResyncWaysBack : public ResyncFixture, public ::testing::WithParamInterface<ResyncCase> {};
} // namespace

TEST_P (ResyncWaysBack, BothSidesAgreeAfterTheUnitIsBackAndTheNewestValueWins)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    const auto [way, hostMoves] = GetParam();

    auto* unit = startUnitAndBind();
    ASSERT_NE (unit, nullptr);
    auto& processor = *processorOwner;
    auto& state = processor.apvts.state;

    // A value the host sets while the unit is there reaches it and is shown back by its reports.
    ASSERT_TRUE (hostChangeMakesTheRoundTrip (processor, *unit, 5000));

    // The unit goes away, and the plug-in notices.
    size_t linesBeforeOutage = unit->received().size();
    switch (way)
    {
        case WayBack::reportsResume:     ASSERT_TRUE (unit->sendLine ("silent")); break;
        case WayBack::linkBackUp:        ASSERT_TRUE (setLink (*peer, false)) << topology->lastError(); break;
        case WayBack::restartSamePort:
        case WayBack::restartNewPort:    unit->stop(); break;
        case WayBack::powerCycleNewPort: ASSERT_TRUE (setLink (*peer, false)) << topology->lastError(); unit->stop(); break;
    }

    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return state.getProperty (UDP_CONNECTION_REASON).toString() == "Heartbeat timeout"; }, 10000));
    if (way == WayBack::restartSamePort || way == WayBack::restartNewPort)
    {
        ASSERT_TRUE (MessageThread::pumpUntil ([&] { return processor.currentIp.isEmpty(); }, 30000))
            << "the plug-in did not let the unit go";
    }

    if (hostMoves)
        setPlainValue (processor, "3", hostValueDuringOutage);

    if (! restarts (way))
    {
        ASSERT_TRUE (unit->sendLine ("turn 5 " + juce::String (unitValueDuringOutage).toStdString()));
        ASSERT_TRUE (unit->sendLine ("release 5"));
    }
    MessageThread::pumpFor (500);

    // It comes back.
    switch (way)
    {
        case WayBack::reportsResume:     ASSERT_TRUE (unit->sendLine ("resume")); break;
        case WayBack::linkBackUp:        ASSERT_TRUE (setLink (*peer, true)) << topology->lastError(); break;
        case WayBack::restartSamePort:   unit = startUnitOn (*peer, 5601); linesBeforeOutage = 0; break;
        case WayBack::restartNewPort:    unit = startUnitOn (*peer, 5602); linesBeforeOutage = 0; break;
        case WayBack::powerCycleNewPort:
            unit = startUnitOn (*peer, 5602);
            linesBeforeOutage = 0;
            ASSERT_TRUE (setLink (*peer, true)) << topology->lastError();
            break;
    }
    ASSERT_NE (unit, nullptr);

    KnobValues unitSide {};
    ASSERT_TRUE (waitForAgreement (processor, *unit, 60000, unitSide))
        << "plug-in " << describe (pluginPositions (processor)) << ", unit " << describe (unitSide);

    // And they stay together.
    MessageThread::pumpFor (1500);
    const auto unitLater = unitPositions (*unit);
    ASSERT_TRUE (unitLater.has_value());
    const auto pluginLater = pluginPositions (processor);
    EXPECT_TRUE (same (*unitLater, pluginLater)) << "plug-in " << describe (pluginLater) << ", unit " << describe (*unitLater);

    // The host's value set during the outage is the newest for knob 3; for every other knob the unit's is.
    auto expected = restarts (way) ? KnobValues {} : unitStartPositions;
    if (! restarts (way))
    {
        expected[6] = hostValueBeforeOutage;
        expected[5] = unitValueDuringOutage;
    }
    if (hostMoves)
        expected[3] = hostValueDuringOutage;
    EXPECT_TRUE (same (pluginLater, expected)) << "plug-in " << describe (pluginLater) << ", expected " << describe (expected);

    // Only what the unit missed went out: knob 3 once when the host moved it, nothing else.
    int requestsWithKnob3 = 0;
    for (const auto& request : knobRequestsSince (*unit, linesBeforeOutage))
        for (const auto& [id, value] : request)
        {
            EXPECT_EQ (id, "3") << "knob " << id << " was sent although the unit missed nothing of it";
            if (id == "3")
            {
                ++requestsWithKnob3;
                EXPECT_EQ (value, "201.5");
            }
        }
    EXPECT_EQ (requestsWithKnob3, hostMoves ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (WaysBack, ResyncWaysBack,
    ::testing::Values (ResyncCase { WayBack::reportsResume, true },     ResyncCase { WayBack::reportsResume, false },
                       ResyncCase { WayBack::linkBackUp, true },        ResyncCase { WayBack::linkBackUp, false },
                       ResyncCase { WayBack::restartSamePort, true },   ResyncCase { WayBack::restartSamePort, false },
                       ResyncCase { WayBack::restartNewPort, true },    ResyncCase { WayBack::restartNewPort, false },
                       ResyncCase { WayBack::powerCycleNewPort, true }, ResyncCase { WayBack::powerCycleNewPort, false }),
    [] (const ::testing::TestParamInfo<ResyncCase>& info) {
        return std::string (wayName (info.param.way)) + (info.param.hostMovesKnobMeanwhile ? "_HostMovesAKnob" : "_HostMovesNothing");
    });

TEST_F (ResyncFixture, AKnobHeldOnTheUnitsPanelKeepsTheUnitsValueOverTheHostsChange)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    auto* unit = startUnitAndBind();
    ASSERT_NE (unit, nullptr);
    auto& processor = *processorOwner;
    auto& state = processor.apvts.state;

    ASSERT_TRUE (setLink (*peer, false)) << topology->lastError();
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return state.getProperty (UDP_CONNECTION_REASON).toString() == "Heartbeat timeout"; }, 10000));
    const auto linesBeforeReturn = unit->received().size();

    // Both move knob 3 while apart; the unit's panel still holds it when the link returns.
    setPlainValue (processor, "3", hostValueDuringOutage);
    ASSERT_TRUE (unit->sendLine ("turn 3 90"));
    MessageThread::pumpFor (300);
    ASSERT_TRUE (setLink (*peer, true)) << topology->lastError();

    KnobValues unitSide {};
    ASSERT_TRUE (waitForAgreement (processor, *unit, 60000, unitSide))
        << "plug-in " << describe (pluginPositions (processor)) << ", unit " << describe (unitSide);
    EXPECT_FLOAT_EQ (plainValue (processor, "3"), 90.0f);

    const auto record = state.getChildWithProperty ("id", "3").getChildWithName (MANUAL_OVERRIDE);
    ASSERT_TRUE (record.isValid());
    EXPECT_TRUE (static_cast<bool> (record.getProperty (MANUAL_OVERRIDE)));

    MessageThread::pumpFor (500);
    for (const auto& request : knobRequestsSince (*unit, linesBeforeReturn))
        for (const auto& pair : request)
            EXPECT_NE (pair.first, "3") << "the held knob was sent to the unit";
}

namespace
{
    /** Which of the two sides changed a knob last, around an outage of the unit's reports. */
    struct OwedCase
    {
        const char* name;
        bool hostChangeDeliveredBeforeOutage; // else: made while the unit could not be reached
        bool panelMovesAfterwards;
        float expectedKnob4;
    };

    void PrintTo (const OwedCase& c, std::ostream* out) { *out << c.name; }

    class OwedAccounting : public ResyncFixture, public ::testing::WithParamInterface<OwedCase> {};

    constexpr float hostKnob4 = 150.0f, panelKnob4 = 60.0f;
} // namespace

TEST_P (OwedAccounting, OnlyAnUndeliveredHostChangeIsOwedAndTheLaterChangeWins)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    const auto& c = GetParam();

    auto* unit = startUnitAndBind();
    ASSERT_NE (unit, nullptr);
    auto& processor = *processorOwner;
    auto& state = processor.apvts.state;

    // The binding's own cycle may still end after the first report was taken (and take the next report
    // whole): only once a host change has made the round trip is the link settled for what follows.
    ASSERT_TRUE (hostChangeMakesTheRoundTrip (processor, *unit, 10000)) << "a host change never reached the unit while it reported";

    if (c.hostChangeDeliveredBeforeOutage)
    {
        // The reports stop, and the host's change reaches the unit before the plug-in notices: no report
        // ever shows it to the plug-in.
        ASSERT_TRUE (unit->sendLine ("silent"));
        MessageThread::pumpFor (200);
        setPlainValue (processor, "4", hostKnob4);
        ASSERT_TRUE (pumpReadingUnit (*unit, [&] { return knobValuesReceived (*unit)["4"] == "150"; }, 2000))
            << "the change did not reach the unit before the outage was noticed";
        ASSERT_TRUE (MessageThread::pumpUntil ([&] { return state.getProperty (UDP_CONNECTION_REASON).toString() == "Heartbeat timeout"; }, 10000));
    }
    else
    {
        ASSERT_TRUE (setLink (*peer, false)) << topology->lastError();
        ASSERT_TRUE (MessageThread::pumpUntil ([&] { return state.getProperty (UDP_CONNECTION_REASON).toString() == "Heartbeat timeout"; }, 10000));
        setPlainValue (processor, "4", hostKnob4);
        MessageThread::pumpFor (300);
    }

    if (c.panelMovesAfterwards)
    {
        ASSERT_TRUE (unit->sendLine ("turn 4 " + juce::String (panelKnob4).toStdString()));
        ASSERT_TRUE (unit->sendLine ("release 4"));
    }
    MessageThread::pumpFor (300);
    const auto linesBeforeReturn = unit->received().size();

    if (c.hostChangeDeliveredBeforeOutage)
        ASSERT_TRUE (unit->sendLine ("resume"));
    else
        ASSERT_TRUE (setLink (*peer, true)) << topology->lastError();

    KnobValues unitSide {};
    ASSERT_TRUE (waitForAgreement (processor, *unit, 60000, unitSide))
        << "plug-in " << describe (pluginPositions (processor)) << ", unit " << describe (unitSide);
    MessageThread::pumpFor (1000);
    EXPECT_FLOAT_EQ (plainValue (processor, "4"), c.expectedKnob4);
    const auto unitLater = unitPositions (*unit);
    ASSERT_TRUE (unitLater.has_value());
    EXPECT_FLOAT_EQ ((*unitLater)[4], c.expectedKnob4);

    // A change the unit already had is not sent again over the panel's newer value.
    int requestsWithKnob4 = 0;
    for (const auto& request : knobRequestsSince (*unit, linesBeforeReturn))
        for (const auto& pair : request)
            requestsWithKnob4 += pair.first == "4" ? 1 : 0;
    EXPECT_EQ (requestsWithKnob4, c.hostChangeDeliveredBeforeOutage ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P (Cases, OwedAccounting,
    ::testing::Values (OwedCase { "DeliveredBeforeTheOutageThenAPanelMove", true, true, panelKnob4 },
                       OwedCase { "DeliveredBeforeTheOutageNoPanelMove", true, false, hostKnob4 },
                       OwedCase { "MadeDuringTheOutageNoPanelMove", false, false, hostKnob4 }),
    [] (const ::testing::TestParamInfo<OwedCase>& info) { return std::string (info.param.name); });

namespace
{
    class ResyncTiming : public ResyncFixture, public ::testing::WithParamInterface<int> {};

    /** The index of the first line from `from` on whose event is `event`, or -1. */
    int firstEventSince (ChildProcess& unit, size_t from, const char* event)
    {
        std::string line;
        while (unit.readLine (line, 1)) {}
        for (auto i = from; i < unit.received().size(); ++i)
            if (juce::JSON::parse (juce::String (unit.received()[i])).getProperty ("event", {}).toString() == event)
                return (int) i;
        return -1;
    }
} // namespace

TEST_P (ResyncTiming, BothSidesAgreeSoonAfterTheReturningUnitsFirstReport)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    const int offMs = GetParam();

    auto* unit = startUnitAndBind();
    ASSERT_NE (unit, nullptr);
    auto& processor = *processorOwner;

    // Switched off; the host moves a knob while the unit cannot be reached.
    unit->stop();
    const auto switchedOff = juce::Time::getMillisecondCounterHiRes();
    MessageThread::pumpFor (500);
    setPlainValue (processor, "3", hostValueDuringOutage);
    MessageThread::pumpFor (offMs - 500);

    unit = startUnitOn (*peer, 5601);
    ASSERT_NE (unit, nullptr);
    juce::ignoreUnused (switchedOff);

    // The restarted unit reports to the plug-in once the plug-in has asked it something (its first "host"
    // line); its first report follows within one report interval.
    double firstContact = -1, agreed = -1;
    auto nextAsk = juce::Time::getMillisecondCounterHiRes();
    MessageThread::pumpUntil ([&] {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (firstContact < 0 && firstEventSince (*unit, 0, "host") >= 0)
            firstContact = now;
        if (firstContact < 0 || now < nextAsk)
            return false;

        nextAsk = now + 100;
        const auto positions = unitPositions (*unit);
        if (! positions.has_value() || ! same (*positions, pluginPositions (processor)))
            return false;
        agreed = juce::Time::getMillisecondCounterHiRes();
        return true;
    }, 30000);

    ASSERT_GE (firstContact, 0.0) << "the plug-in never contacted the restarted unit";
    ASSERT_GE (agreed, 0.0) << "no agreement: plug-in " << describe (pluginPositions (processor));
    RecordProperty ("firstContactToAgreementMs", (int) (agreed - firstContact));

    // The goal is one second; the test leaves room for a loaded machine.
    EXPECT_LT (agreed - firstContact, 3000.0);
    auto expected = KnobValues {};
    expected[3] = hostValueDuringOutage;
    EXPECT_TRUE (same (pluginPositions (processor), expected)) << describe (pluginPositions (processor));
}

INSTANTIATE_TEST_SUITE_P (OffFor, ResyncTiming, ::testing::Values (3500, 5500, 7000),
                          [] (const ::testing::TestParamInfo<int>& info) { return std::to_string (info.param) + "ms"; });
