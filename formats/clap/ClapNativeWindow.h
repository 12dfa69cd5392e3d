#pragma once

#include "formats/clap/ClapAbi.h"

namespace sva::clap
{

// The one window system the editor embeds into on each platform: X11 on Linux (ClapX11.cpp), Win32 on
// Windows (ClapWin32.cpp).

/** The CLAP window API of this platform: "x11" or "win32". */
const char* nativeWindowApi();

/** True when the framework can open windows now (message thread only). */
bool nativeWindowingAvailable();

/** The host's parent window as Component::addToDesktop takes it, or null when the window names none. */
void* nativeParentOf (const clap_window_t& window);

} // namespace sva::clap
