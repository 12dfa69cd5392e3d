#pragma once

#include <juce_core/juce_core.h>

// The names of the state tree's properties and child types, shared by every part of the plug-in.
// Each name's text is the name itself; identifiers are pooled by text, so the copies that each
// source file gets from this header compare equal.

static const juce::Identifier PORT ("PORT");
static const juce::Identifier METER_IMAGE_INDEX ("METER_IMAGE_INDEX");
static const juce::Identifier NUM_METER_IMAGES ("NUM_METER_IMAGES");
static const juce::Identifier KNOB_RESOLUTION ("KNOB_RESOLUTION");
static const juce::Identifier BRIGHTNESS_SCREEN_LED ("BRIGHTNESS_SCREEN_LED");
static const juce::Identifier BALANCE ("BALANCE");
static const juce::Identifier LIMIT_FPS ("LIMIT_FPS");
static const juce::Identifier PLUGIN_SIZE ("PLUGIN_SIZE");
static const juce::Identifier DUAL_MONO ("DUAL_MONO");
static const juce::Identifier PROTOOLS_IGNORE ("PROTOOLS_IGNORE");
static const juce::Identifier TCP_QUIT ("TCP_QUIT");
static const juce::Identifier TCP_EXIT ("TCP_EXIT");
static const juce::Identifier SLAVE_CONNECTED_IP ("SLAVE_CONNECTED_IP");
static const juce::Identifier BROADCAST ("BROADCAST");
static const juce::Identifier BROADCAST_DOWN ("BROADCAST_DOWN");
static const juce::Identifier DEVICE_NAME ("DEVICE_NAME");
static const juce::Identifier DEVICE_FINDER ("DEVICE_FINDER");
static const juce::Identifier DEVICE_PORT ("DEVICE_PORT");
static const juce::Identifier DEVICE_IP ("DEVICE_IP");
static const juce::Identifier DEVICE_IP_LIST ("DEVICE_IP_LIST");
static const juce::Identifier DEVICE_COUNT ("DEVICE_COUNT");
static const juce::Identifier DEVICE_CHECKER ("DEVICE_CHECKER");
static const juce::Identifier DEVICE_FINDER_RESULT ("DEVICE_FINDER_RESULT");
static const juce::Identifier DEVICE_FINDER_SEARCHING ("DEVICE_FINDER_SEARCHING");
static const juce::Identifier DEVICE_MVW_TYPE ("DEVICE_MVW_TYPE");
static const juce::Identifier DNAME_ARRAY ("DNAME_ARRAY");
static const juce::Identifier DNAME_ITEM ("DNAME_ITEM");
static const juce::Identifier CONNECTION ("CONNECTION");
static const juce::Identifier EXIT_LOAD_AND_SAFE ("EXIT_LOAD_AND_SAFE");
static const juce::Identifier SERVER ("SERVER");
static const juce::Identifier SLAVE_INDEX ("SLAVE_INDEX");
static const juce::Identifier IMAGE_PATH ("IMAGE_PATH");
static const juce::Identifier APPDATA_PATH ("APPDATA_PATH");
static const juce::Identifier IP_LOADED ("IP_LOADED");
static const juce::Identifier KONNEKTOR_SKALE ("KONNEKTOR_SKALE");
static const juce::Identifier IMAGE_LEVEL ("IMAGE_LEVEL");
static const juce::Identifier IMAGE_STATE ("IMAGE_STATE");
static const juce::Identifier PLUGIN_HEIGHT ("PLUGIN_HEIGHT");
static const juce::Identifier PLUGIN_WIDTH ("PLUGIN_WIDTH");
static const juce::Identifier BACKGROUND_COLOUR ("BACKGROUND_COLOUR");
static const juce::Identifier FRAME_COLOUR ("FRAME_COLOUR");
static const juce::Identifier SERIAL ("SERIAL");
static const juce::Identifier SERIAL_ARRAY ("SERIAL_ARRAY");
static const juce::Identifier SERIAL_ARRAY_ITEM ("SERIAL_ARRAY_ITEM");
static const juce::Identifier SERIAL_ALERT_WRONG_SERIAL ("SERIAL_ALERT_WRONG_SERIAL");
static const juce::Identifier TOGGLE_KONNEKTOR_SKALE ("TOGGLE_KONNEKTOR_SKALE");
static const juce::Identifier KNOB_SOLUTION_TOGGLE ("KNOB_SOLUTION_TOGGLE");
static const juce::Identifier IN_SEND_SEQUENCE ("IN_SEND_SEQUENCE");
static const juce::Identifier SEARCHING_DEVICE_NUMBER ("SEARCHING_DEVICE_NUMBER");
static const juce::Identifier PLUGIN_COUNT ("PLUGIN_COUNT");
static const juce::Identifier BYPASS ("BYPASS");
static const juce::Identifier AUTOGAIN ("AUTOGAIN");
static const juce::Identifier MANUAL_OVERRIDE ("MANUAL_OVERRIDE");
static const juce::Identifier INITIALIZED ("INITIALIZED");
static const juce::Identifier COMP ("COMP");
static const juce::Identifier IDENTIFIER_22 ("22");
static const juce::Identifier PLUGIN_INIT ("PLUGIN_INIT");
static const juce::Identifier MOUSE_DRAG ("MOUSE_DRAG");
static const juce::Identifier UDP_CONNECTED ("UDP_CONNECTED");
static const juce::Identifier UDP_JSON_DATA ("UDP_JSON_DATA");
static const juce::Identifier UDP_CONNECTION_REASON ("UDP_CONNECTION_REASON");
static const juce::Identifier UDP_JSON_DATA_KNOBS ("UDP_JSON_DATA_KNOBS");
static const juce::Identifier UDP_JSON_DATA_COMP ("UDP_JSON_DATA_COMP");
static const juce::Identifier HTTP_PORT ("HTTP_PORT");

/** Every identifier above, in declaration order. */
static const juce::Identifier* const allStateIdentifiers[] = {
    &PORT,
    &METER_IMAGE_INDEX,
    &NUM_METER_IMAGES,
    &KNOB_RESOLUTION,
    &BRIGHTNESS_SCREEN_LED,
    &BALANCE,
    &LIMIT_FPS,
    &PLUGIN_SIZE,
    &DUAL_MONO,
    &PROTOOLS_IGNORE,
    &TCP_QUIT,
    &TCP_EXIT,
    &SLAVE_CONNECTED_IP,
    &BROADCAST,
    &BROADCAST_DOWN,
    &DEVICE_NAME,
    &DEVICE_FINDER,
    &DEVICE_PORT,
    &DEVICE_IP,
    &DEVICE_IP_LIST,
    &DEVICE_COUNT,
    &DEVICE_CHECKER,
    &DEVICE_FINDER_RESULT,
    &DEVICE_FINDER_SEARCHING,
    &DEVICE_MVW_TYPE,
    &DNAME_ARRAY,
    &DNAME_ITEM,
    &CONNECTION,
    &EXIT_LOAD_AND_SAFE,
    &SERVER,
    &SLAVE_INDEX,
    &IMAGE_PATH,
    &APPDATA_PATH,
    &IP_LOADED,
    &KONNEKTOR_SKALE,
    &IMAGE_LEVEL,
    &IMAGE_STATE,
    &PLUGIN_HEIGHT,
    &PLUGIN_WIDTH,
    &BACKGROUND_COLOUR,
    &FRAME_COLOUR,
    &SERIAL,
    &SERIAL_ARRAY,
    &SERIAL_ARRAY_ITEM,
    &SERIAL_ALERT_WRONG_SERIAL,
    &TOGGLE_KONNEKTOR_SKALE,
    &KNOB_SOLUTION_TOGGLE,
    &IN_SEND_SEQUENCE,
    &SEARCHING_DEVICE_NUMBER,
    &PLUGIN_COUNT,
    &BYPASS,
    &AUTOGAIN,
    &MANUAL_OVERRIDE,
    &INITIALIZED,
    &COMP,
    &IDENTIFIER_22,
    &PLUGIN_INIT,
    &MOUSE_DRAG,
    &UDP_CONNECTED,
    &UDP_JSON_DATA,
    &UDP_CONNECTION_REASON,
    &UDP_JSON_DATA_KNOBS,
    &UDP_JSON_DATA_COMP,
    &HTTP_PORT,
};

// Beyond the vocabulary above.

/** The report port that another program on this computer holds, so that the unit's reports cannot reach
    this one (int); 0 or absent while the report port is ours or none is wanted. */
static const juce::Identifier REPORT_PORT_BUSY ("REPORT_PORT_BUSY");

/** The discovery port (4028) while another program on this computer holds it, so that no search can send or
    hear anything (int); 0 or absent while searches can use it. */
static const juce::Identifier DISCOVERY_PORT_BUSY ("DISCOVERY_PORT_BUSY");
