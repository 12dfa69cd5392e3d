// The editor's link readout against a simulated unit in a network namespace of its own: reports that stop
// show on the panel at the heartbeat, a unit that is gone never looks live and is found again, and a report
// port held by another program is told while the knobs still reach the unit. Runs under the virtual X
// server with the other desktop tests.
#include "tests/editor/DesktopSupport.h"
#include "tests/support/NetTopology.h"
#include "tests/support/TestSocketApi.h"

#include <iostream>

using sva::test::MessageThread;
using sva::test::NetTopology;
using Kind = LinkStatus::Kind;

namespace
{
    const juce::String serial = "SVLINK0001";
    constexpr int reportPort = 6105;

    struct OneUnit : sva::test::DesktopEditorFixture
    {
        void SetUp() override
        {
#ifndef SVA_UNIT_PATH
            GTEST_SKIP() << "the simulated unit (sva-unit) is not part of this build";
#else
            topology = std::make_unique<NetTopology>();
            ASSERT_TRUE (topology->addSubnet (1)) << topology->lastError();
            peer = topology->addPeer (1, 2);
            ASSERT_NE (peer, nullptr) << topology->lastError();
            startUnit();
            ASSERT_NE (unit, nullptr) << topology->lastError();

            holdReportPortIfWanted();
            DesktopEditorFixture::SetUp();
#endif
        }

        void TearDown() override
        {
            DesktopEditorFixture::TearDown();
            topology.reset();
            if (holder >= 0)
                sva::test::closeSocket (holder);
        }

        void startUnit()
        {
#ifdef SVA_UNIT_PATH
            unit = topology->startUnit (*peer, SVA_UNIT_PATH, { "--serial", serial.toStdString(), "--report-port", std::to_string (reportPort) });
#endif
        }

        virtual void holdReportPortIfWanted() {}

        const LinkStatus& shown (const SVAEditor& editor) { return editor.linkDisplay->getStatus(); }

        bool reportsArriving() { return state().hasProperty (UDP_CONNECTED) && static_cast<bool> (state().getProperty (UDP_CONNECTED)); }

        /** Pumps the message loop until the readout shows the kind, checking after every turn that the panel
            never looks live while the unit's reports do not arrive. */
        bool pumpUntilShown (SVAEditor& editor, Kind kind, int timeoutMs)
        {
            return MessageThread::pumpUntil ([&]
            {
                if (! reportsArriving() && shown (editor).isLive())
                    ADD_FAILURE() << "the panel looked live while UDP_CONNECTED was not true";
                return shown (editor).kind == kind;
            }, timeoutMs);
        }

        static void expectAwayLook (const SVAEditor& editor)
        {
            for (auto* knob : editor.knobs)
                EXPECT_NEAR (knob->getAlpha(), 0.5f, 1.0f / 255.0f);
            EXPECT_NEAR (editor.screenPicture->getAlpha(), 0.5f, 1.0f / 255.0f);
            EXPECT_TRUE (editor.linkDisplay->getLayout().veiled);
        }

        juce::String unitAddress() const { return peer != nullptr ? juce::String (peer->address) : juce::String(); }

        std::unique_ptr<NetTopology> topology;
        const NetTopology::Peer* peer = nullptr;
        sva::test::ChildProcess* unit = nullptr;
        int holder = -1;
    };

    const juce::String stoppedAnswering = juce::String (juce::CharPointer_UTF8 ("The unit stopped answering. Reconnecting\xe2\x80\xa6"));
} // namespace

TEST_F (OneUnit, ReportsThatStopShowOnThePanelAtTheHeartbeatAndTheNoticeGoesWhenTheyReturn)
{
    auto& editor = openEditor();
    ASSERT_TRUE (pumpUntilShown (editor, Kind::live, 30000)) << "never live; shown: " << shown (editor).headline;
    EXPECT_TRUE (shown (editor).unitText.contains (serial)) << shown (editor).unitText;
    EXPECT_TRUE (shown (editor).unitText.contains (unitAddress())) << shown (editor).unitText;
    for (auto* knob : editor.knobs)
        EXPECT_EQ (knob->getAlpha(), 1.0f);

    // The unit stops reporting (a pulled cable looks the same to the plug-in); its web server still answers.
    const auto stoppedAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (unit->sendLine ("silent"));
    ASSERT_TRUE (pumpUntilShown (editor, Kind::silent, 10000)) << "shown: " << shown (editor).headline;
    const auto shownAfterMs = juce::Time::getMillisecondCounterHiRes() - stoppedAt;
    std::cout << "reports stopped: shown on the panel after " << juce::roundToInt (shownAfterMs) << " ms\n";
    EXPECT_LT (shownAfterMs, 3000.0 + 3000.0) << "the heartbeat is 3 s; the panel must not wait for a search";

    EXPECT_TRUE (shown (editor).detail.contains ("No reports since ")) << shown (editor).detail;
    EXPECT_TRUE (shown (editor).unitText.contains (serial));
    expectAwayLook (editor);
    for (auto* knob : editor.knobs)
        EXPECT_TRUE (knob->isEnabled()) << "the knobs stay usable while the unit is away";

    ASSERT_NE (editor.infoWindow, nullptr);
    EXPECT_EQ (editor.infoWindow->getName(), "Connection lost");
    EXPECT_EQ (sva::test::infoMessageOf (editor.infoWindow.get()), stoppedAnswering);

    // Reports again: live, and the notice has closed by itself.
    ASSERT_TRUE (unit->sendLine ("resume"));
    ASSERT_TRUE (pumpUntilShown (editor, Kind::live, 10000)) << "shown: " << shown (editor).headline;
    EXPECT_EQ (editor.infoWindow, nullptr) << "the notice outlived the unit's return";
    EXPECT_EQ (editor.windows.numOpen(), 0);
    EXPECT_FALSE (editor.linkDisplay->getLayout().veiled);
}

TEST_F (OneUnit, AUnitThatIsGoneNeverLooksLiveAndIsShownWhenItIsBack)
{
    auto& editor = openEditor();
    ASSERT_TRUE (pumpUntilShown (editor, Kind::live, 30000));

    unit->stop();
    ASSERT_TRUE (pumpUntilShown (editor, Kind::silent, 10000)) << "shown: " << shown (editor).headline;

    // The probe finds nobody, a search finds nobody; the panel keeps saying so for as long as it lasts.
    MessageThread::pumpUntil ([&]
    {
        EXPECT_FALSE (shown (editor).isLive());
        return false;
    }, 12000);
    EXPECT_TRUE (shown (editor).kind == Kind::silent || shown (editor).kind == Kind::searching)
        << "shown: " << shown (editor).headline;
    EXPECT_TRUE (shown (editor).unitText.contains (serial)) << "which unit it waits for";
    EXPECT_TRUE (shown (editor).unitText.contains (unitAddress())) << shown (editor).unitText;
    expectAwayLook (editor);

    // Back on the network: found, live, and the notice is gone.
    startUnit();
    ASSERT_NE (unit, nullptr) << topology->lastError();
    ASSERT_TRUE (pumpUntilShown (editor, Kind::live, 30000)) << "shown: " << shown (editor).headline;
    EXPECT_EQ (editor.infoWindow, nullptr);
}

namespace
{
    /** Another program on this computer holds the unit's report port before the plug-in starts. */
    struct OneUnitPortHeld : OneUnit
    {
        void holdReportPortIfWanted() override
        {
            holder = sva::test::openSocket (AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons (static_cast<uint16_t> (reportPort));
            address.sin_addr.s_addr = htonl (INADDR_ANY);
            ASSERT_EQ (::bind (holder, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        }
    };
} // namespace

TEST_F (OneUnitPortHeld, TheEditorSaysWhichPortIsHeldAndTheKnobsStillReachTheUnit)
{
    auto& editor = openEditor();
    ASSERT_TRUE (pumpUntilShown (editor, Kind::reportPortBusy, 30000)) << "shown: " << shown (editor).headline;
    EXPECT_TRUE (shown (editor).headline.contains (juce::String (reportPort))) << shown (editor).headline;
    EXPECT_TRUE (shown (editor).detail.contains ("Another program on this computer")) << shown (editor).detail;
    EXPECT_TRUE (shown (editor).unitText.contains (serial));
    EXPECT_FALSE (static_cast<bool> (state().getProperty (PLUGIN_INIT))) << "no report will ever end it; bound to \""
        << processor->currentIp << "\", busy " << state().getProperty (REPORT_PORT_BUSY).toString();
    EXPECT_TRUE (editor.linkDisplay->getLayout().veiled) << "the screen does not look live";

    // A knob turned in the editor reaches the unit.
    ASSERT_TRUE (editor.knobs[0]->isEnabled());
    editor.knobs[0]->slider.setValue (100.0, juce::sendNotificationSync);
    const auto parameterId = editor.knobs[0]->paramNode.getProperty ("id").toString();
    EXPECT_TRUE (MessageThread::pumpUntil ([&]
    {
        return unit->waitForLineContaining (("\"query\":\"" + parameterId + "/100\"").toStdString(), 20);
    }, 5000)) << "the knob change never reached the unit";

    // The other program lets go: the reports are ours within a few tries, and the panel is live.
    sva::test::closeSocket (holder);
    holder = -1;
    ASSERT_TRUE (pumpUntilShown (editor, Kind::live, 4 * MVW::UDPReceiver::busyPortRetryMs + 5000))
        << "shown: " << shown (editor).headline;
    EXPECT_EQ (static_cast<int> (state().getProperty (REPORT_PORT_BUSY)), 0);
}
