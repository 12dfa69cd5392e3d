// The editor inside a host's Win32 window: the host hands over an HWND, which the framework parents to.
#include "formats/clap/ClapNativeWindow.h"

namespace sva::clap
{

const char* nativeWindowApi()
{
    return SVA_CLAP_WINDOW_API_WIN32;
}

bool nativeWindowingAvailable()
{
    // Windows always has its window system; the framework registers its window class on first use.
    return true;
}

void* nativeParentOf (const clap_window_t& window)
{
    return window.win32;
}

} // namespace sva::clap
