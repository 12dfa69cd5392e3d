#include "platform/WindowManagerNames.h"

#if defined (__linux__) || defined (__FreeBSD__)
 #include <dlfcn.h>
#endif

namespace sva::platform
{

namespace
{
    // Every name the framework looks up only if it already exists, and then uses without checking: the
    // protocols and states of its windows, and the window types it sets.
    const char* const windowManagerNames[] = {
        "WM_PROTOCOLS",
        "WM_TAKE_FOCUS",
        "WM_DELETE_WINDOW",
        "WM_CHANGE_STATE",
        "WM_STATE",
        "_NET_WM_PING",
        "_NET_WM_PID",
        "_NET_WM_NAME",
        "_NET_WM_STATE",
        "_NET_WM_STATE_HIDDEN",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_WINDOW_TYPE_COMBO",
    };

    constexpr int numNames = static_cast<int> (sizeof (windowManagerNames) / sizeof (windowManagerNames[0]));
} // namespace

const char* const* WindowManagerNames::names (int& count) noexcept
{
    count = numNames;
    return windowManagerNames;
}

#if defined (__linux__) || defined (__FreeBSD__)

namespace
{
    // The few Xlib entry points used here, with Xlib's own signatures (Display* and Atom kept opaque).
    using OpenDisplay = void* (*) (const char*);
    using InternAtoms = int (*) (void*, char**, int, int, unsigned long*);
    using Sync = int (*) (void*, int);
    using CloseDisplay = int (*) (void*);

    template <typename Function>
    Function symbol (void* library, const char* name)
    {
        return reinterpret_cast<Function> (dlsym (library, name));
    }
} // namespace

WindowManagerNames::WindowManagerNames (const std::string& displayName)
{
    library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return;

    const auto openDisplay = symbol<OpenDisplay> (library, "XOpenDisplay");
    const auto internAtoms = symbol<InternAtoms> (library, "XInternAtoms");
    const auto sync = symbol<Sync> (library, "XSync");
    if (openDisplay == nullptr || internAtoms == nullptr || sync == nullptr
        || symbol<CloseDisplay> (library, "XCloseDisplay") == nullptr)
        return;

    display = openDisplay (displayName.c_str());
    if (display == nullptr)
        return;

    char* list[numNames];
    for (int i = 0; i < numNames; ++i)
        list[i] = const_cast<char*> (windowManagerNames[i]);

    unsigned long atoms[numNames] = {};
    // only_if_exists False: the server creates each name it does not know yet. One round trip for all.
    const bool allKnown = internAtoms (display, list, numNames, 0, atoms) != 0;
    sync (display, 0);

    created = allKnown;
    for (const auto atom : atoms)
        created = created && atom != 0;
}

WindowManagerNames::~WindowManagerNames()
{
    // libX11 itself stays loaded: the framework holds it too, and it is not made to be unloaded.
    if (display != nullptr)
        symbol<CloseDisplay> (library, "XCloseDisplay") (display);
}

#else

WindowManagerNames::WindowManagerNames (const std::string&) {}
WindowManagerNames::~WindowManagerNames() = default;

#endif

} // namespace sva::platform
