/*
 * Repeats the plug-in's readings of the unit's HTTP, discovery and report texts as plain string
 * searches and fixed offsets. The simulated unit's output can then be checked against what those
 * readings accept. The functions share no state and can be called in any order.
 */
#include "PluginRules.h"

#include <cctype>
#include <cstdlib>

namespace sva::test
{
namespace
{
// Only the first match is checked, so a text that starts with the needle counts as not found, even
// if the needle occurs again later.
bool foundAfterFirstCharacter(const std::string& text, const std::string& needle)
{
    const size_t at = text.find(needle);
    return at != std::string::npos && at > 0;
}

bool isWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
} // namespace

std::string serialFromDeviceInfo(const std::string& response)
{
    // An answer shorter than 200 characters is an error, whatever it contains.
    if (foundAfterFirstCharacter(response, "Error 404") || response.size() < 200)
        return "Error";

    const std::string marker = "SNR: \"";
    const size_t start = response.find(marker);
    if (start == std::string::npos)
        return "Error";
    const size_t end = response.find('"', start + marker.size());
    if (end == std::string::npos)
        return "Error";
    return response.substr(start + marker.size(), end - start - marker.size());
}

int checkRightDevice(const std::string& response, const std::string& wantedSerial, const std::string& deviceName)
{
    if (foundAfterFirstCharacter(response, "404") || response.size() < 200)
        return -1;
    // An empty wantedSerial matches any answer; only the device name is then required.
    const bool serialOk = wantedSerial.empty() || response.find(wantedSerial) != std::string::npos;
    return serialOk && response.find(deviceName) != std::string::npos ? 1 : 0;
}

long reportPortFromInfo(const std::string& response)
{
    if (response.find("HTTP/1.1 500") != std::string::npos)
        return -1;
    const size_t at = response.find("port");
    if (at == std::string::npos || at == 0)
        return -1;
    // From the first "port", seven characters are skipped. For `"port": 6001,` atol reads "6001,"
    // and gives 6001.
    if (at + 7 >= response.size())
        return 0;
    return std::atol(response.substr(at + 7, 5).c_str());
}

bool containsWholeWord(const std::string& text, const std::string& name)
{
    if (name.empty())
        return false;
    // The search restarts one character after each match, so a later match can still succeed. For
    // "SVA2 SVA", the match at 0 fails on '2', and the one at 5 passes.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
    {
        const bool startOk = at == 0 || !isWordCharacter(text[at - 1]);
        const size_t after = at + name.size();
        const bool endOk = after >= text.size() || !isWordCharacter(text[after]);
        if (startOk && endOk)
            return true;
    }
    return false;
}

std::string serialFromDiscoveryReply(const std::string& reply)
{
    const size_t colon = reply.find(':');
    const long c = colon == std::string::npos ? -1 : static_cast<long>(colon);
    // With no colon, c is -1, so start is 2.
    const auto start = static_cast<size_t>(c + 3);
    if (start >= reply.size())
        return {};
    return reply.substr(start, 10);
}

bool splitReport(const std::string& report, std::string& knobPart, std::string& compPart)
{
    const size_t at = report.find("]],");
    if (at == std::string::npos)
        return false;
    knobPart = report.substr(0, at + 2) + "}\"";
    // The character right after the comma is skipped.
    compPart = "{" + (at + 4 < report.size() ? report.substr(at + 4) : std::string());
    return true;
}

} // namespace sva::test
