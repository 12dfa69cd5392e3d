#pragma once

#include <optional>
#include <string>

namespace sva::platform
{

/** The value of an environment variable, or nothing when it is not set. */
std::optional<std::string> getEnvironmentVariable (const char* name);

/** Reads a number the way the C runtime's atol does: leading blanks, an optional sign, then decimal digits
    up to the first other character; 0 when there are none. Unlike atol, a number too large for a long
    saturates instead of being undefined. */
long parseLongLikeAtol (const std::string& text);

/** The unit's HTTP port as configured by MVW_DEVICE_HTTP_PORT: a number from 1 to 65535, else 80. */
int httpPortFromEnvironment();

} // namespace sva::platform
