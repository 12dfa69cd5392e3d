// Switching units from the editor's menu against simulated units, each in a network namespace of its own
// on one test subnet. Runs under the virtual X server with the other desktop tests.
#include "tests/editor/DesktopSupport.h"
#include "tests/support/NetTopology.h"

using sva::test::MessageThread;
using sva::test::markPresetBar;
using sva::test::presetBarIsTheMarkedOne;
using sva::test::NetTopology;

namespace
{
    struct TwoUnits : sva::test::DesktopEditorFixture
    {
        void SetUp() override
        {
#ifndef SVA_UNIT_PATH
            GTEST_SKIP() << "the simulated unit (sva-unit) is not part of this build";
#else
            topology = std::make_unique<NetTopology>();
            ASSERT_TRUE (topology->addSubnet (1)) << topology->lastError();
            const auto* first = topology->addPeer (1, 2);
            const auto* second = topology->addPeer (1, 3);
            silent = topology->addPeer (1, 4);   // a host that answers, but runs no unit
            ASSERT_TRUE (first != nullptr && second != nullptr && silent != nullptr) << topology->lastError();
            firstUnit = topology->startUnit (*first, SVA_UNIT_PATH, { "--serial", "SVFIRST001" });
            secondUnit = topology->startUnit (*second, SVA_UNIT_PATH, { "--serial", "SVSECOND02", "--report-port", "6002" });
            ASSERT_TRUE (firstUnit != nullptr && secondUnit != nullptr) << topology->lastError();

            // The processor finds both by itself and binds to one of them.
            DesktopEditorFixture::SetUp();
            ASSERT_TRUE (MessageThread::pumpUntil ([this]
            {
                return state().getChildWithName (DEVICE_IP_LIST).getNumChildren() == 2
                    && state().getProperty (DEVICE_IP).toString().isNotEmpty()
                    && ! static_cast<bool> (state().getProperty (DEVICE_FINDER_SEARCHING))
                    && processor->currentIp.isNotEmpty();
            }, 30000)) << "no unit was bound; DEVICE_IP \"" << state().getProperty (DEVICE_IP).toString() << "\"";
#endif
        }

        void TearDown() override
        {
            DesktopEditorFixture::TearDown();
            topology.reset();
        }

        int indexOfUnitOtherThan (const juce::String& address)
        {
            const auto list = state().getChildWithName (DEVICE_IP_LIST);
            for (int i = 0; i < list.getNumChildren(); ++i)
                if (list.getChild (i).getProperty (DEVICE_IP).toString() != address)
                    return i;
            return -1;
        }

        std::unique_ptr<NetTopology> topology;
        const NetTopology::Peer* silent = nullptr;
        sva::test::ChildProcess* firstUnit = nullptr;
        sva::test::ChildProcess* secondUnit = nullptr;
    };
} // namespace

TEST_F (TwoUnits, PickingAnotherUnitUnderChangeDeviceBindsToIt)
{
    auto& editor = openEditor();
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return editor.knobs[0]->isEnabled(); }, 5000));

    const auto bound = state().getProperty (DEVICE_IP).toString();
    const int other = indexOfUnitOtherThan (bound);
    ASSERT_GE (other, 0);
    const auto entry = state().getChildWithName (DEVICE_IP_LIST).getChild (other);
    const auto otherAddress = entry.getProperty (DEVICE_IP).toString();
    const auto otherSerial = entry.getProperty (SERIAL).toString();
    ASSERT_NE (otherAddress, bound);

    editor.buildMenu();
    markPresetBar (editor);
    editor.handleMenuResult (SVAEditor::firstDeviceItemId + other);

    // Bound once the unit has answered its probe, which runs on the side; the preset bar is rebuilt then.
    EXPECT_EQ (processor->currentIp, otherAddress);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return ! presetBarIsTheMarkedOne (editor); }, 10000));
    EXPECT_EQ (processor->currentIp, otherAddress);
    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), otherAddress);
    EXPECT_EQ (state().getProperty (SERIAL).toString(), otherSerial);
    EXPECT_EQ (processor->getKnownSerial(), otherSerial);
    EXPECT_EQ (editor.infoWindow, nullptr) << "the unit answered";
    EXPECT_TRUE (editor.knobs[0]->isEnabled());

    // The unit we switched to was checked on the wire.
    auto* unit = otherSerial == "SVFIRST001" ? firstUnit : secondUnit;
    EXPECT_TRUE (unit->waitForLineContaining ("\"probe\"", 3000)) << "the chosen unit saw no reachability probe";

    // Picking it again does nothing.
    editor.handleMenuResult (SVAEditor::firstDeviceItemId + other);
    EXPECT_EQ (processor->currentIp, otherAddress);
    EXPECT_EQ (editor.infoWindow, nullptr);
}

TEST_F (TwoUnits, AnAddressWhereNobodyAnswersShowsNoDevice)
{
    auto& editor = openEditor();
    const juce::String nobody (silent->address);

    // Listed under "Change Device" (as an earlier search might have left it) ...
    juce::ValueTree entry (DEVICE_IP);
    entry.setProperty (DEVICE_IP, nobody, nullptr);
    entry.setProperty (SERIAL, "SVGONE0001", nullptr);
    state().getChildWithName (DEVICE_IP_LIST).appendChild (entry, nullptr);

    editor.handleMenuResult (SVAEditor::firstDeviceItemId + 2);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return editor.infoWindow != nullptr; }, 10000));
    EXPECT_TRUE (processor->currentIp.isEmpty());
    sva::test::expectNoDeviceNoticeAgrees (editor, *processor, nobody);
    closeInfoWindow (editor);

    // ... and typed by hand.
    ASSERT_EQ (editor.infoWindow, nullptr);
    editor.applyManualIp (nobody);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return editor.infoWindow != nullptr; }, 10000));
    EXPECT_TRUE (processor->currentIp.isEmpty());
    sva::test::expectNoDeviceNoticeAgrees (editor, *processor, nobody);
}

TEST_F (TwoUnits, ChoosingAnAddressWhereNothingAnswersReturnsAtOnceAndTellsLater)
{
    auto& editor = openEditor();

    // On the subnet but no host: the probe waits seconds for an answer that never comes.
    const juce::String nowhere ("10.77.1.99");
    juce::ValueTree entry (DEVICE_IP);
    entry.setProperty (DEVICE_IP, nowhere, nullptr);
    entry.setProperty (SERIAL, "SVNOWHERE1", nullptr);
    state().getChildWithName (DEVICE_IP_LIST).appendChild (entry, nullptr);
    markPresetBar (editor);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    editor.handleMenuResult (SVAEditor::firstDeviceItemId + 2);
    const auto menuMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (menuMs, 1500.0) << "the menu waited for the probe";

    // The choice is being checked: nothing told yet, the preset bar untouched.
    EXPECT_EQ (editor.infoWindow, nullptr);
    EXPECT_TRUE (presetBarIsTheMarkedOne (editor));
    EXPECT_EQ (state().getProperty (SERIAL).toString(), "SVNOWHERE1");

    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return editor.infoWindow != nullptr; }, 15000));
    sva::test::expectNoDeviceNoticeAgrees (editor, *processor, nowhere);
    EXPECT_TRUE (processor->currentIp.isEmpty());
    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "");
    EXPECT_FALSE (presetBarIsTheMarkedOne (editor));
}

TEST_F (TwoUnits, ANewerChoiceSupersedesOneStillBeingChecked)
{
    auto& editor = openEditor();
    const auto bound = state().getProperty (DEVICE_IP).toString();
    const int other = indexOfUnitOtherThan (bound);
    ASSERT_GE (other, 0);
    const auto otherAddress = state().getChildWithName (DEVICE_IP_LIST).getChild (other).getProperty (DEVICE_IP).toString();

    juce::ValueTree entry (DEVICE_IP);
    entry.setProperty (DEVICE_IP, "10.77.1.99", nullptr);
    entry.setProperty (SERIAL, "SVNOWHERE1", nullptr);
    state().getChildWithName (DEVICE_IP_LIST).appendChild (entry, nullptr);

    // First an address where nothing answers, then, while that is still being checked, a live unit.
    editor.handleMenuResult (SVAEditor::firstDeviceItemId + 2);
    editor.handleMenuResult (SVAEditor::firstDeviceItemId + other);

    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return state().getProperty (DEVICE_IP).toString() == otherAddress
                                                     && processor->currentIp == otherAddress; }, 10000));

    // Long after the first probe has given up, the second choice still stands and nothing was reported.
    MessageThread::pumpFor (5000);
    EXPECT_EQ (processor->currentIp, otherAddress);
    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), otherAddress);
    EXPECT_EQ (editor.infoWindow, nullptr);
}
