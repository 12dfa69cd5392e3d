#include "platform/WindowRepaint.h"

#if defined (_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#endif

namespace sva::platform
{

#if defined (_WIN32)

bool windowsNeedRepaintRequests() { return true; }

bool requestWholeWindowRepaint (void* nativeWindowHandle)
{
    // No erase: the window paints every pixel itself, and an erase would flash the background.
    return nativeWindowHandle != nullptr && InvalidateRect (static_cast<HWND> (nativeWindowHandle), nullptr, FALSE) != 0;
}

#else

bool windowsNeedRepaintRequests() { return false; }

bool requestWholeWindowRepaint (void*) { return false; }

#endif

} // namespace sva::platform
