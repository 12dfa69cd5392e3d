/*
 * Reads environment variables and turns MVW_DEVICE_HTTP_PORT into a port number, falling back to
 * 80 when it is unset or out of range.
 */
#include "platform/Environment.h"

#include <cerrno>
#include <cstdlib>

namespace sva::platform
{

std::optional<std::string> getEnvironmentVariable (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);

    return std::nullopt;
}

long parseLongLikeAtol (const std::string& text)
{
    // strtol has atol's grammar and saturates at LONG_MIN/LONG_MAX on overflow.
    errno = 0;
    return std::strtol (text.c_str(), nullptr, 10);
}

int httpPortFromEnvironment()
{
    constexpr int defaultPort = 80;
    const auto value = getEnvironmentVariable ("MVW_DEVICE_HTTP_PORT");

    if (! value.has_value())
        return defaultPort;

    const long port = parseLongLikeAtol (*value);
    // E.g. "8080x" parses to 8080 and is kept, while "abc" (0), "0" or "70000" give 80.
    return (port >= 1 && port <= 65535) ? static_cast<int> (port) : defaultPort;
}

} // namespace sva::platform
