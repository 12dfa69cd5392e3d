/*
 * Checks the shared identifier table that names the state tree's properties and nodes: how many
 * there are, their order, the text each named constant carries, and that a constant reached from
 * another source file compares equal to this file's own. The table is read through
 * allStateIdentifiers, an array of pointers in declaration order, so any insertion or reordering
 * there must be repeated in expectedInOrder.
 */
#include "modules/vocabulary/Identifiers.h"

#include <gtest/gtest.h>

// Defined in PlatformTests.cpp: the same constant as seen from another translation unit.
const juce::Identifier& deviceIpIdentifierFromAnotherFile();

TEST (Identifiers, ThereAreSixtyFourAndEachTextIsItsOwnName)
{
    const char* expectedInOrder[] = {
        "PORT", "METER_IMAGE_INDEX", "NUM_METER_IMAGES", "KNOB_RESOLUTION", "BRIGHTNESS_SCREEN_LED", "BALANCE",
        "LIMIT_FPS", "PLUGIN_SIZE", "DUAL_MONO", "PROTOOLS_IGNORE", "TCP_QUIT", "TCP_EXIT", "SLAVE_CONNECTED_IP",
        "BROADCAST", "BROADCAST_DOWN", "DEVICE_NAME", "DEVICE_FINDER", "DEVICE_PORT", "DEVICE_IP", "DEVICE_IP_LIST",
        "DEVICE_COUNT", "DEVICE_CHECKER", "DEVICE_FINDER_RESULT", "DEVICE_FINDER_SEARCHING", "DEVICE_MVW_TYPE",
        "DNAME_ARRAY", "DNAME_ITEM", "CONNECTION", "EXIT_LOAD_AND_SAFE", "SERVER", "SLAVE_INDEX", "IMAGE_PATH",
        "APPDATA_PATH", "IP_LOADED", "KONNEKTOR_SKALE", "IMAGE_LEVEL", "IMAGE_STATE", "PLUGIN_HEIGHT", "PLUGIN_WIDTH",
        "BACKGROUND_COLOUR", "FRAME_COLOUR", "SERIAL", "SERIAL_ARRAY", "SERIAL_ARRAY_ITEM", "SERIAL_ALERT_WRONG_SERIAL",
        "TOGGLE_KONNEKTOR_SKALE", "KNOB_SOLUTION_TOGGLE", "IN_SEND_SEQUENCE", "SEARCHING_DEVICE_NUMBER", "PLUGIN_COUNT",
        "BYPASS", "AUTOGAIN", "MANUAL_OVERRIDE", "INITIALIZED", "COMP", "22", "PLUGIN_INIT", "MOUSE_DRAG",
        "UDP_CONNECTED", "UDP_JSON_DATA", "UDP_CONNECTION_REASON", "UDP_JSON_DATA_KNOBS", "UDP_JSON_DATA_COMP",
        "HTTP_PORT",
    };

    // Both sizes are asserted before the loop so it can index the two arrays side by side without
    // running past either one.
    ASSERT_EQ (std::size (allStateIdentifiers), 64u);
    ASSERT_EQ (std::size (expectedInOrder), 64u);

    for (size_t i = 0; i < std::size (expectedInOrder); ++i)
        EXPECT_EQ (allStateIdentifiers[i]->toString(), juce::String (expectedInOrder[i])) << "index " << i;
}

TEST (Identifiers, NamedConstantsCarryTheirTexts)
{
    EXPECT_EQ (DEVICE_IP.toString(), "DEVICE_IP");
    EXPECT_EQ (SERIAL.toString(), "SERIAL");
    EXPECT_EQ (DEVICE_MVW_TYPE.toString(), "DEVICE_MVW_TYPE");
    // IDENTIFIER_22 is the one constant whose text differs from its own name, so it is checked on
    // its own here.
    EXPECT_EQ (IDENTIFIER_22.toString(), "22");
}

TEST (Identifiers, ConstantsFromDifferentSourceFilesCompareEqual)
{
    // The other file returns its own DEVICE_IP, so any equality has to come from the identifier's
    // text and not from sharing one object.
    const auto& other = deviceIpIdentifierFromAnotherFile();
    EXPECT_NE (&other, &DEVICE_IP); // each file has its own instance...
    EXPECT_EQ (other, DEVICE_IP);   // ...but they name the same pooled text
}
