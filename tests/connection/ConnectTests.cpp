// Connecting on its own, following the unit, losing it and finding it again.
#include "tests/connection/ConnectionFixture.h"

#include <optional>

using namespace sva::test;

TEST_F (ConnectionFixture, ColdStartBindsTheUnitAndMirrorsBothWays)
{
    // Skips the test when this build has no simulated unit, or under Wine when no agent or unit is
    // named.
    SVA_CONNECTION_REQUIRES_UNIT();
    auto* unit = startUnit (2, "SVCOLD0001", { "--report-port", "5105" });
    ASSERT_NE (unit, nullptr);
    ASSERT_TRUE (unit->sendLine ("turn 3 42"));
    ASSERT_TRUE (unit->sendLine ("release 3"));

    MVW::PluginProcessor processor;
    auto& state = processor.apvts.state;

    // The processor's constructor starts the search; nothing else is called to connect it.
    ASSERT_TRUE (waitUntilBoundTo (processor, "10.77.1.2"));
    EXPECT_EQ (state.getProperty (SERIAL).toString(), "SVCOLD0001");
    // The port is the one the unit announced through --report-port, not a default.
    EXPECT_EQ (static_cast<int> (state.getProperty (DEVICE_PORT)), 5105);

    // The report port is bound and the first report is taken whole, held or not.
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return ! static_cast<bool> (state.getProperty (PLUGIN_INIT)); }, 10000));
    EXPECT_TRUE (processor.udpReceiver->isThreadRunning());
    EXPECT_EQ (processor.udpReceiver->getBoundPort(), 5105);
    // 42 here shows that the first report was applied even though knob 3 had been released before
    // it.
    EXPECT_FLOAT_EQ (plainValue (processor, "3"), 42.0f);

    // The host's automation reaches the unit...
    setPlainValue (processor, "5", 99.5f);
    // The unit must receive knob 5 as the text "99.5", read from its output while the loop runs.
    EXPECT_TRUE (pumpReadingUnit (*unit, [&] { return knobValuesReceived (*unit)["5"] == "99.5"; }, 5000));

    // ...and the unit's front panel reaches the host, with the knob marked as held.
    ASSERT_TRUE (unit->sendLine ("turn 4 200"));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return plainValue (processor, "4") == 200.0f; }, 5000));
    // The held marker is a MANUAL_OVERRIDE child of the record whose id is "4"; an invalid tree
    // means no marker was made.
    const auto record = state.getChildWithProperty ("id", "4").getChildWithName (MANUAL_OVERRIDE);
    ASSERT_TRUE (record.isValid());
    EXPECT_TRUE (static_cast<bool> (record.getProperty (MANUAL_OVERRIDE)));
}

TEST_F (ConnectionFixture, ASilentUnitTimesOutOnceAndRecoversWithoutRebinding)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    auto* unit = startUnit (2, "SVSILENT01");
    ASSERT_NE (unit, nullptr);

    MVW::PluginProcessor processor;
    auto& state = processor.apvts.state;
    ASSERT_TRUE (waitUntilBoundTo (processor, "10.77.1.2"));

    // The recorder starts after binding, and clearing it once UDP_CONNECTED is true drops the
    // connecting changes, so entry 0 is the timeout.
    ConnectionStatusRecorder recorder (state);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return static_cast<bool> (state.getProperty (UDP_CONNECTED)); }, 10000));
    recorder.changes.clear();

    ASSERT_TRUE (unit->sendLine ("silent"));
    // Entries read "connected:reason", for example "false:Heartbeat timeout".
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return recorder.changes.size() == 1; }, 10000));
    EXPECT_EQ (recorder.changes[0], "false:Heartbeat timeout");
    // Four more seconds of silence must add nothing, so the timeout is reported once and not on
    // every check.
    MessageThread::pumpFor (4000);
    EXPECT_EQ (recorder.changes.size(), 1) << recorder.changes.joinIntoString (", ");

    ASSERT_TRUE (unit->sendLine ("resume"));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return recorder.changes.size() == 2; }, 10000));
    // Resumed reports give the second entry, with the reason "Receiving data".
    EXPECT_EQ (recorder.changes[1], "true:Receiving data");

    // The unit still answers its probe, so the binding stays as it was.
    EXPECT_EQ (processor.currentIp, "10.77.1.2");
    // currentIp, DEVICE_IP and CONNECTION are unchanged, so the silence caused no search or
    // rebinding.
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), "10.77.1.2");
    EXPECT_TRUE (static_cast<bool> (state.getProperty (CONNECTION)));
}

TEST_F (ConnectionFixture, AUnitSwitchedOffAndOnIsFoundAgainOnItsNewReportPort)
{
    SVA_CONNECTION_REQUIRES_UNIT();
#ifdef SVA_UNIT_PATH
    // The peer is built here rather than through startUnit because two processes start on the same
    // peer with different report ports.
    const auto* peer = topology->addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology->lastError();
    const std::vector<std::string> common { "--bind", "10.77.1.2", "--serial", "SVCYCLE001", "--report-interval-ms", "50" };
    // withPort copies common and appends the port, so both starts share the address, serial and
    // interval.
    auto withPort = [&] (const char* port) { auto options = common; options.push_back ("--report-port"); options.push_back (port); return options; };

    auto* unit = topology->startUnit (*peer, SVA_UNIT_PATH, withPort ("5201"));
    ASSERT_NE (unit, nullptr) << topology->lastError();

    MVW::PluginProcessor processor;
    auto& state = processor.apvts.state;
    ASSERT_TRUE (waitUntilBoundTo (processor, "10.77.1.2"));
    // Reports must be arriving on 5201 before the unit goes away.
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return processor.udpReceiver->isConnected(); }, 10000));

    // Only the process stops; the peer stays. The plug-in must notice within 30 s and unbind.
    unit->stop();
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return processor.currentIp.isEmpty(); }, 30000))
        << "the plug-in did not notice that the unit had gone";
    // Unbound means searching again, with CONNECTION cleared.
    EXPECT_TRUE (static_cast<bool> (state.getProperty (DEVICE_FINDER_SEARCHING)));
    EXPECT_FALSE (static_cast<bool> (state.getProperty (CONNECTION)));

    // Switched on again, it reports to another port now.
    ASSERT_NE (topology->startUnit (*peer, SVA_UNIT_PATH, withPort ("5202")), nullptr) << topology->lastError();

    // Nothing is called on the processor here: it must find the unit again by itself, now
    // reporting to 5202, within 40 s.
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return processor.currentIp == "10.77.1.2"
                                                        && static_cast<int> (state.getProperty (DEVICE_PORT)) == 5202; }, 40000))
        << "the plug-in did not find the unit again by itself";
    EXPECT_EQ (state.getProperty (SERIAL).toString(), "SVCYCLE001");
    EXPECT_TRUE (static_cast<bool> (state.getProperty (CONNECTION)));
    // The receiver's own port and connection get a separate wait, since they may follow
    // DEVICE_PORT only later.
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return processor.udpReceiver->getBoundPort() == 5202
                                                        && processor.udpReceiver->isConnected(); }, 10000));
#endif
}

TEST_F (ConnectionFixture, TheWantedOfTwoUnitsIsBoundAndARescanKeepsTheListWhole)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    ASSERT_NE (startUnit (2, "SVTWIN0001"), nullptr);
    ASSERT_NE (startUnit (3, "SVTWIN0002"), nullptr);

    MVW::PluginProcessor processor;
    auto& state = processor.apvts.state;
    // The known serial is set before the rescan, so the wanted unit is the one at .3.
    processor.setKnownSerial ("SVTWIN0002");
    processor.rescanDevices(); // a second search beside the one the constructor started

    // Both searches publish what they find; once both results are applied the wanted unit stays bound.
    ASSERT_TRUE (waitUntilBoundTo (processor, "10.77.1.3"));
    // Done means no reconnect is pending, the pool holds no jobs, and the serial is still the
    // wanted one.
    const auto bothSearchesDone = [&] {
        return ! processor.reconnectPending.load() && processor.reconnectPool.getNumJobs() == 0
            && state.getProperty (SERIAL).toString() == "SVTWIN0002";
    };
    EXPECT_TRUE (MessageThread::pumpUntil (bothSearchesDone, 20000));
    // The condition is checked on both sides of a 300 ms pause: the second check shows that the
    // last job's late result did not move the binding.
    MessageThread::pumpFor (300); // the last job's result, posted as it ended, is applied and its unit checked
    EXPECT_TRUE (MessageThread::pumpUntil (bothSearchesDone, 10000));
    EXPECT_EQ (processor.currentIp, "10.77.1.3");

    const auto list = state.getChildWithName (DEVICE_IP_LIST);
    // Two searches each found both units, yet the list holds each one once: exactly 2 entries.
    ASSERT_EQ (list.getNumChildren(), 2);
    juce::StringArray entries;
    for (const auto& entry : list)
        entries.add (entry.getProperty (DEVICE_IP).toString() + "=" + entry.getProperty (SERIAL).toString());
    // Sorting makes the comparison independent of the order in which the searches added entries.
    entries.sort (false);
    EXPECT_EQ (entries, juce::StringArray ({ "10.77.1.2=SVTWIN0001", "10.77.1.3=SVTWIN0002" }));

    // Switching to the other unit by hand binds it once the unit has answered.
    bool answered = false;
    // connectTo sets currentIp at once, as the next line checks, while DEVICE_IP and SERIAL follow
    // only once the callback reports true.
    processor.connectTo ("10.77.1.2", [&answered] (bool ok) { answered = ok; });
    EXPECT_EQ (processor.currentIp, "10.77.1.2");
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return answered; }, 10000));
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), "10.77.1.2");
    EXPECT_EQ (state.getProperty (SERIAL).toString(), "SVTWIN0001");
    // The known serial follows the choice made by hand, so SVTWIN0001 is now the wanted unit.
    EXPECT_EQ (processor.getKnownSerial(), "SVTWIN0001");
}

TEST_F (ConnectionFixture, NoUnitKeepsSearchingAndAnAddressWithNobodyUnbinds)
{
    // No unit is needed, so this test runs in every build.
    MVW::PluginProcessor processor;
    auto& state = processor.apvts.state;

    // Nothing answers: the plug-in stays unbound, and CONNECTION never silences the timer.
    MessageThread::pumpFor (2500);
    EXPECT_TRUE (processor.currentIp.isEmpty());
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), "");
    EXPECT_FALSE (static_cast<bool> (state.getProperty (CONNECTION)));

    std::optional<bool> answered;
    processor.connectTo ("10.77.1.77", [&answered] (bool ok) { answered = ok; });
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return answered.has_value(); }, 15000));
    EXPECT_FALSE (*answered);
    EXPECT_TRUE (processor.currentIp.isEmpty());
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), "");
    // PLUGIN_INIT stays set, since no report ever came.
    EXPECT_TRUE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));
}

TEST_F (ConnectionFixture, DestroyingAtAnyMomentIsPromptAndSafe)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    ASSERT_NE (startUnit (2, "SVGONE0001"), nullptr);

    // Lifetimes range from right after construction to well past the time a unit can be bound, so
    // destruction meets the search and the binding at different points.
    for (const int lifetimeMs : { 0, 30, 300, 700, 1200, 3000 })
    {
        auto processor = std::make_unique<MVW::PluginProcessor>();
        MessageThread::pumpFor (lifetimeMs);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        processor.reset();
        // Each destruction, timed with the high-resolution counter, must take under 5 s.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0) << "after " << lifetimeMs << " ms";
        MessageThread::pumpFor (20); // calls posted before the destruction find nothing to act on
    }
}

TEST_F (ConnectionFixture, AUnitThatFellSilentThenRestartedOnAnotherPortIsFollowed)
{
    SVA_CONNECTION_REQUIRES_UNIT();
#ifdef SVA_UNIT_PATH
    // Its reports stop first (the probe then still succeeds), and only later does it go away: no further
    // change of UDP_CONNECTED tells the plug-in, so it has to look again by itself.
    const auto* peer = topology->addPeer (1, 2);
    ASSERT_NE (peer, nullptr) << topology->lastError();
    // Both starts share the address and serial; only the report port differs.
    auto options = [] (const char* port) {
        return std::vector<std::string> { "--bind", "10.77.1.2", "--serial", "SVQUIET001", "--report-interval-ms", "50",
                                          "--report-port", port };
    };

    auto* unit = topology->startUnit (*peer, SVA_UNIT_PATH, options ("5401"));
    ASSERT_NE (unit, nullptr) << topology->lastError();

    MVW::PluginProcessor processor;
    auto& state = processor.apvts.state;
    ASSERT_TRUE (waitUntilBoundTo (processor, "10.77.1.2"));
    // Reports must flow before the unit falls silent.
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return static_cast<bool> (state.getProperty (UDP_CONNECTED)); }, 10000));

    ASSERT_TRUE (unit->sendLine ("silent"));
    // The silent unit still answers its probe, so only UDP_CONNECTION_REASON shows the timeout.
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return state.getProperty (UDP_CONNECTION_REASON).toString() == "Heartbeat timeout"; }, 10000));
    // The pause leaves the processor timed out but still bound when the process stops.
    MessageThread::pumpFor (500);
    unit->stop();

    ASSERT_NE (topology->startUnit (*peer, SVA_UNIT_PATH, options ("5402")), nullptr) << topology->lastError();
    // Both the new port and flowing reports are required; the message shows the port it is still
    // on.
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return static_cast<int> (state.getProperty (DEVICE_PORT)) == 5402
                                                     && static_cast<bool> (state.getProperty (UDP_CONNECTED)); }, 40000))
        << "still listening on port " << static_cast<int> (state.getProperty (DEVICE_PORT));
    EXPECT_EQ (processor.currentIp, "10.77.1.2");
#endif
}
