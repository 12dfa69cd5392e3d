#pragma once

#include <string>

namespace sva::test
{

// How the plug-in reads the unit's answers. The simulated unit is checked against these readings, so
// that it produces what the plug-in actually accepts, not merely something that looks right.

/** Serial number read from a "/dinfo" answer: "Error" when "Error 404" occurs after the first character,
    when the answer is shorter than 200 characters, or when the marker SNR: " or the closing quote is
    missing; otherwise the text between the marker and the next double quote. */
std::string serialFromDeviceInfo(const std::string& response);

/** The plug-in's device check on a "/dinfo" answer: -1 for an error page ("404" after the first
    character, or shorter than 200 characters), 1 when the answer contains the serial number (when one
    is wanted) and the device name, 0 otherwise. */
int checkRightDevice(const std::string& response, const std::string& wantedSerial, const std::string& deviceName);

/** Report port read from an "/info" answer: -1 when it contains "HTTP/1.1 500" or "port" is absent or
    at the very start; otherwise the number that atol reads from the five characters that begin seven
    characters after the first "port". */
long reportPortFromInfo(const std::string& response);

/** True when name occurs in text as a whole word (neighbours, if any, are not letters or digits). */
bool containsWholeWord(const std::string& text, const std::string& name);

/** The ten characters that begin three characters after the first colon (fewer at the end of the text). */
std::string serialFromDiscoveryReply(const std::string& reply);

/** The receiver's split of a report at its first "]],": the knob part is the text up to and including
    "]]" followed by a closing brace and a double quote; the comp part is an opening brace followed by the
    text from four characters past the start of "]],". False when the text has no "]],". */
bool splitReport(const std::string& report, std::string& knobPart, std::string& compPart);

} // namespace sva::test
