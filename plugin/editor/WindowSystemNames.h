#pragma once

namespace MVW
{

/** Before the first editor window of the process is made: makes sure the X server knows the window-manager
    atom names that the framework reads once and then relies on, and that its table of them holds them.
    On a server where no window manager has run, the framework would otherwise send requests with atom 0,
    which the server refuses, and a host with Xlib's default error handler would end. Message thread only;
    does nothing elsewhere than on X11, and costs nothing once the names are known. */
void prepareWindowSystemForEditor();

/** The framework's own connection to the X server (a Display*), or nullptr where there is none. */
void* frameworkDisplayConnection();

} // namespace MVW
