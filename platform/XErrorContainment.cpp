#include "platform/XErrorContainment.h"

#if defined (__linux__) || defined (__FreeBSD__)
 #include <dlfcn.h>

 #include <atomic>
 #include <mutex>
#endif

namespace sva::platform
{

#if defined (__linux__) || defined (__FreeBSD__)

namespace
{
    // Xlib's types kept opaque: int (*) (Display*, XErrorEvent*), and XSetErrorHandler.
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    constexpr int maxConnections = 8;

    struct Connection
    {
        std::atomic<void*> display { nullptr };
        int users = 0; // guarded by the bookkeeping lock
    };

    // Read by the handler on whichever thread Xlib reports an error: atomics only, no lock.
    Connection connections[maxConnections];
    std::atomic<ErrorHandler> previousHandler { nullptr };
    std::atomic<unsigned long> dropped { 0 };

    std::mutex bookkeeping;
    int liveObjects = 0;

    // A handler that hands errors back to ours (another library doing the same) must not loop forever.
    thread_local int handlerDepth = 0;

    int containError (void* display, void* event)
    {
        if (display != nullptr)
            for (auto& connection : connections)
                if (connection.display.load (std::memory_order_acquire) == display)
                {
                    dropped.fetch_add (1, std::memory_order_relaxed);
                    return 0;
                }

        auto previous = previousHandler.load (std::memory_order_acquire);
        if (previous == nullptr || handlerDepth > 0)
            return 0;

        ++handlerDepth;
        const auto result = previous (display, event);
        --handlerDepth;
        return result;
    }

    struct Xlib
    {
        SetErrorHandler setErrorHandler = nullptr;
    };

    const Xlib& xlib()
    {
        // Only a libX11 that is loaded already: without it there is no connection to guard.
        static const Xlib functions = []
        {
            Xlib result;
            if (auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD))
                result.setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler"));
            return result;
        }();
        return functions;
    }

    void keepThisLibraryLoaded()
    {
        Dl_info info {};
        if (dladdr (reinterpret_cast<void*> (&containError), &info) != 0 && info.dli_fname != nullptr)
            dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }

    void install()
    {
        const auto replaced = xlib().setErrorHandler (&containError);
        if (replaced != &containError)
            previousHandler.store (replaced, std::memory_order_release);
    }

    void uninstall()
    {
        const auto current = xlib().setErrorHandler (previousHandler.load (std::memory_order_acquire));
        if (current != &containError)
        {
            // Another handler went in over ours and may hand errors on to ours: it stays, and so do we.
            xlib().setErrorHandler (current);
            keepThisLibraryLoaded();
        }
    }
} // namespace

XErrorContainment::XErrorContainment (void* display)
{
    if (display == nullptr || xlib().setErrorHandler == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (bookkeeping);

    Connection* slot = nullptr;
    for (auto& candidate : connections)
        if (candidate.users > 0 && candidate.display.load() == display)
            slot = &candidate;
    for (auto& candidate : connections)
        if (slot == nullptr && candidate.users == 0)
            slot = &candidate;
    if (slot == nullptr)
        return; // more connections than any process of ours opens; their errors go where they went before

    connection = display;
    if (slot->users++ == 0)
        slot->display.store (display, std::memory_order_release);

    if (liveObjects++ == 0)
        install();
}

XErrorContainment::~XErrorContainment()
{
    if (connection == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (bookkeeping);

    for (auto& slot : connections)
        if (slot.users > 0 && slot.display.load() == connection && --slot.users == 0)
            slot.display.store (nullptr, std::memory_order_release);

    if (--liveObjects == 0)
        uninstall();
}

void XErrorContainment::keepInPlace()
{
    const std::lock_guard<std::mutex> lock (bookkeeping);
    if (liveObjects == 0 || xlib().setErrorHandler == nullptr)
        return;

    const auto current = xlib().setErrorHandler (&containError);
    // Back to the handler ours replaced: ours was taken out by someone restoring what they found. Any other
    // handler was installed over ours and may hand errors on to ours; it stays.
    if (current != &containError && current != previousHandler.load (std::memory_order_acquire))
        xlib().setErrorHandler (current);
}

bool XErrorContainment::isInPlace()
{
    const std::lock_guard<std::mutex> lock (bookkeeping);
    if (xlib().setErrorHandler == nullptr)
        return false;

    const auto current = xlib().setErrorHandler (&containError);
    xlib().setErrorHandler (current);
    return current == &containError;
}

unsigned long XErrorContainment::droppedErrors()
{
    return dropped.load (std::memory_order_relaxed);
}

#else

XErrorContainment::XErrorContainment (void*) {}
XErrorContainment::~XErrorContainment() = default;
void XErrorContainment::keepInPlace() {}
bool XErrorContainment::isInPlace() { return false; }
unsigned long XErrorContainment::droppedErrors() { return 0; }

#endif

} // namespace sva::platform
