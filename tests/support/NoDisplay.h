#pragma once

namespace sva::test
{

#if defined (__linux__)
/** Test programs that draw off screen must use no X server at all. With DISPLAY unset, JUCE tries ":0.0",
    which may be a virtual server that another test program on this machine has started (and whose end would
    then end this program too). So, when DISPLAY is unset, this points it at a display number that nobody
    serves. A program that needs a server sets DISPLAY itself (or runs under xvfb-run). Returns whether it
    changed DISPLAY. */
bool pointDisplayAtNothingWhenUnset();
#endif

} // namespace sva::test
