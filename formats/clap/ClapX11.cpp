// Kept apart: the X11 headers that this needs define macros that clash with ordinary code.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "formats/clap/ClapNativeWindow.h"

#include <cstdint>

namespace sva::clap
{

const char* nativeWindowApi()
{
    return SVA_CLAP_WINDOW_API_X11;
}

bool nativeWindowingAvailable()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem != nullptr && windowSystem->isX11Available();
}

void* nativeParentOf (const clap_window_t& window)
{
    // The framework takes the X Window id itself, carried in the pointer.
    return reinterpret_cast<void*> ((std::uintptr_t) window.x11);
}

} // namespace sva::clap
