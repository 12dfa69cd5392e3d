#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sva::unit
{

struct Options
{
    std::string serial = "SV00000001";
    std::string name = "SVA";
    std::string bindText = "0.0.0.0";
    in_addr bindAddress {};
    uint16_t httpPort = 80; // 0: any free port, printed in the "ready" line
    uint16_t reportPort = 5005;
    std::chrono::milliseconds reportInterval { 100 };
    std::chrono::milliseconds discoveryDelay { 0 }; // before each discovery reply
    bool help = false;
};

/** Parses "--option value" and "--option=value". Returns false with a message for anything invalid. */
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string usageText(const std::string& programName);

} // namespace sva::unit
