// The off-screen tests must draw on no X server at all. With DISPLAY unset, JUCE tries ":0.0", which may be
// a virtual server that another test program on this machine has started; point DISPLAY at a display
// number that nobody serves instead, before anything in the program can open a connection.
#if defined (__linux__)

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
    bool pointDisplayAtNothing()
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

    [[maybe_unused]] const bool displayPointedAtNothing = pointDisplayAtNothing();
} // namespace

#endif
