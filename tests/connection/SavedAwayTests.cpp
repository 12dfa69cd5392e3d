// A project opened where its unit is absent and saved there binds that unit when it is back, among others.
#include "tests/connection/ConnectionFixture.h"

using namespace sva::test;

TEST_F (ConnectionFixture, AProjectSavedAwayFromItsUnitBindsThatUnitWhenItIsBack)
{
    SVA_CONNECTION_REQUIRES_UNIT();

    // Opened and saved away from the unit, twice over: on the laptop, then once more.
    auto saved = stateNaming ("SVPROJ0002");
    for (int round = 0; round < 2; ++round)
    {
        MVW::PluginProcessor away;
        away.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        MessageThread::pumpFor (300);
        saved.reset();
        away.getStateInformation (saved);
    }

    // In the studio: another unit answers as well.
    auto* decoy = startUnit (2, "SVDECOY002");
    auto* unit = startUnit (3, "SVPROJ0002");
    ASSERT_TRUE (decoy != nullptr && unit != nullptr);

    MVW::PluginProcessor processor;
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (processor.getKnownSerial(), "SVPROJ0002");

    ASSERT_TRUE (waitUntilBoundTo (processor, "10.77.1.3", 40000));
    ASSERT_TRUE (pumpReadingUnit (*unit, [&] { return knobValuesReceived (*unit).size() == 8; }, 10000));
    for (const auto& knob : projectValues())
        EXPECT_FLOAT_EQ (plainValue (processor, knob.id), knob.value) << knob.id;
    EXPECT_TRUE (knobValuesReceived (*decoy).empty());
}
