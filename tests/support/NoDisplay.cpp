/*
 * Sets DISPLAY, only when it is unset or empty, to the first display number from 7301 to 7399 with
 * no X socket file under /tmp/.X11-unix; false when none is free or DISPLAY was already set.
 */
#include "tests/support/NoDisplay.h"

#if defined (__linux__)

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace sva::test
{

bool pointDisplayAtNothingWhenUnset()
{
    if (const char* current = std::getenv ("DISPLAY"); current != nullptr && *current != 0)
        return false;

    for (int number = 7301; number < 7400; ++number)
    {
        const auto socket = "/tmp/.X11-unix/X" + std::to_string (number);
        if (::access (socket.c_str(), F_OK) != 0)
            return ::setenv ("DISPLAY", (":" + std::to_string (number)).c_str(), 1) == 0;
    }
    return false;
}

} // namespace sva::test

#endif
