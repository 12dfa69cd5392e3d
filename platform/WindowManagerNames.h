#pragma once

#include <string>

namespace sva::platform
{

/** Makes sure an X server knows the names of the window-manager protocol atoms (WM_PROTOCOLS, WM_STATE,
    _NET_WM_STATE and the like). A window manager creates them when it starts; on a server where none has
    run they do not exist, and a toolkit that only looks them up gets atom 0 back and then sends requests
    that the server rejects, which ends a host that keeps Xlib's default error handler.

    The object opens a connection of its own to the named display (libX11 is loaded at run time, so nothing
    changes where there is no X11), creates the names there, and keeps the connection until it goes: while
    it is open the server cannot reset and forget the names before another connection has read them.
    Elsewhere than on X11 it does nothing. */
class WindowManagerNames
{
public:
    explicit WindowManagerNames (const std::string& displayName);
    ~WindowManagerNames();

    WindowManagerNames (const WindowManagerNames&) = delete;
    WindowManagerNames& operator= (const WindowManagerNames&) = delete;

    /** True when the server now has every name. */
    bool exist() const noexcept { return created; }

    /** The names created, in the order they are created. */
    static const char* const* names (int& count) noexcept;

private:
    void* library = nullptr;
    void* display = nullptr;
    bool created = false;
};

} // namespace sva::platform
