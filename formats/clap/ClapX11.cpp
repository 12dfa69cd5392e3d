// Kept apart: the X11 headers that this needs define macros that clash with ordinary code.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "formats/clap/ClapX11.h"

namespace sva::clap
{

bool x11DisplayAvailable()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem != nullptr && windowSystem->isX11Available();
}

} // namespace sva::clap
