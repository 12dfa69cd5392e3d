// Two plug-in instances in one process bound to the same simulated unit: both follow its front panel,
// whichever of them goes away or moves to another unit.
#include "tests/connection/ConnectionFixture.h"
#include "plugin/network/UDPReceiver.h"

#include <memory>

using namespace sva::test;

namespace
{
    constexpr int firstReportPort = 5401;
    constexpr int secondReportPort = 5402;
    const juce::String firstUnit = "10.77.1.2";
    const juce::String secondUnit = "10.77.1.3";

    /** Asks a unit for its "/info" page, which makes it report to this host from then on. */
    bool askForInfo (const juce::String& address)
    {
        juce::StreamingSocket socket;
        if (! socket.connect (address, 80, 2000))
            return false;

        const juce::String request = "GET /info HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n";
        if (socket.write (request.toRawUTF8(), static_cast<int> (request.getNumBytesAsUTF8())) < 0)
            return false;

        char buffer[1024] = {};
        return socket.waitUntilReady (true, 2000) == 1 && socket.read (buffer, sizeof (buffer) - 1, false) > 0
            && juce::String (buffer).contains ("\"port\"");
    }

    class SharedUnitFixture : public ConnectionFixture
    {
    protected:
        void SetUp() override
        {
            ConnectionFixture::SetUp();
            SVA_CONNECTION_REQUIRES_UNIT();
            unit = startUnit (2, "SVSHARED01", { "--report-port", juce::String (firstReportPort).toStdString() });
            ASSERT_NE (unit, nullptr);

            first = std::make_unique<MVW::PluginProcessor>();
            second = std::make_unique<MVW::PluginProcessor>();
            ASSERT_TRUE (waitUntilBoundTo (*first, firstUnit));
            ASSERT_TRUE (waitUntilBoundTo (*second, firstUnit));
            ASSERT_EQ (static_cast<int> (first->apvts.state.getProperty (DEVICE_PORT)), firstReportPort);
            ASSERT_EQ (static_cast<int> (second->apvts.state.getProperty (DEVICE_PORT)), firstReportPort);
        }

        void TearDown() override
        {
            first.reset();
            second.reset();
            ConnectionFixture::TearDown();
        }

        /** The unit's front panel moves a knob; true when every given instance follows it. */
        bool turnReaches (ChildProcess& onUnit, int knob, float value, std::initializer_list<MVW::PluginProcessor*> instances)
        {
            const auto id = juce::String (knob);
            if (! onUnit.sendLine ("turn " + id.toStdString() + " " + juce::String (value).toStdString()))
                return false;

            return MessageThread::pumpUntil ([&] {
                for (auto* instance : instances)
                    if (plainValue (*instance, id.toRawUTF8()) != value)
                        return false;
                return true;
            }, 10000);
        }

        ChildProcess* unit = nullptr;
        std::unique_ptr<MVW::PluginProcessor> first, second;
    };
} // namespace

TEST_F (SharedUnitFixture, AFrontPanelMoveReachesBothAndOneLeavingKeepsTheOtherFollowing)
{
    EXPECT_TRUE (turnReaches (*unit, 2, 100.0f, { first.get(), second.get() }));

    ConnectionStatusRecorder recorder (second->apvts.state);
    first.reset();

    EXPECT_TRUE (turnReaches (*unit, 2, 150.0f, { second.get() }));
    EXPECT_TRUE (turnReaches (*unit, 5, 33.0f, { second.get() }));

    // Longer than the heartbeat: the one left is never cut off from the unit.
    MessageThread::pumpFor (static_cast<int> (MVW::UDPReceiver::heartbeatTimeoutMs) + 500);
    EXPECT_FALSE (recorder.changes.contains ("false:Heartbeat timeout")) << recorder.changes.joinIntoString (", ");
    EXPECT_TRUE (second->udpReceiver->isConnected());
}

TEST_F (SharedUnitFixture, MovingOneToAnotherUnitsPortLeavesTheOtherOnItsOwn)
{
    auto* otherUnit = startUnit (3, "SVSHARED02", { "--report-port", juce::String (secondReportPort).toStdString() });
    ASSERT_NE (otherUnit, nullptr);
    ASSERT_TRUE (askForInfo (secondUnit));

    // The second instance moves to the other unit, as a search that found it there would move it.
    second->apvts.state.setProperty (DEVICE_PORT, secondReportPort, nullptr);
    second->connectTo (secondUnit);
    ASSERT_EQ (second->apvts.state.getProperty (DEVICE_IP).toString(), secondUnit);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return second->udpReceiver->getListeningPort() == secondReportPort; }));
    EXPECT_EQ (first->udpReceiver->getListeningPort(), firstReportPort);

    EXPECT_TRUE (turnReaches (*unit, 3, 40.0f, { first.get() }));
    EXPECT_TRUE (turnReaches (*otherUnit, 3, 200.0f, { second.get() }));

    MessageThread::pumpFor (300);
    EXPECT_EQ (plainValue (*first, "3"), 40.0f);
    EXPECT_EQ (plainValue (*second, "3"), 200.0f);
}
