#pragma once

namespace sva::platform
{

/** Whether the window system here must be asked to repaint a window for a repaint to reach the screen when
    the framework's own trigger for it never comes (true on Windows, whose windows the framework repaints
    only on the display's vertical blank; false where the framework repaints on a timer of its own). */
bool windowsNeedRepaintRequests();

/** Asks the system to repaint the whole of a native window (an HWND on Windows). Returns false, doing
    nothing, where windowsNeedRepaintRequests() is false or the handle is null. */
bool requestWholeWindowRepaint (void* nativeWindowHandle);

} // namespace sva::platform
