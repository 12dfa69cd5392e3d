// Kept apart: the X11 headers that this needs define macros that clash with ordinary code.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/DialogOwner.h"

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace DialogOwner
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
    using juce::XWindowSystemUtilities::GetXProperty;

    bool hasProperty (::Display* display, ::Window window, Atom property)
    {
        if (property == None)
            return false;

        const GetXProperty reply (display, window, property, 0, 1, false, AnyPropertyType);
        return reply.success && reply.actualType != None;
    }

    /** The window the window manager manages for the one given (an embedded editor sits inside a host's
        window, which a manager's frame may hold in turn): the highest ancestor carrying WM_STATE, else the
        highest below the root. */
    ::Window clientWindowOf (::Display* display, ::Window window, Atom wmState)
    {
        ::Window managed = 0, topmost = window;

        // A bounded walk: window trees are shallow, and a broken server reply must not loop.
        for (int depth = 0; depth < 32 && window != 0; ++depth)
        {
            if (hasProperty (display, window, wmState))
                managed = window;

            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int numChildren = 0;
            if (juce::X11Symbols::getInstance()->xQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
                break;
            if (children != nullptr)
                juce::X11Symbols::getInstance()->xFree (children);

            if (parent == 0 || parent == root)
                break;

            window = parent;
            topmost = parent;
        }

        return managed != 0 ? managed : topmost;
    }
} // namespace
#endif

void attach (juce::Component& dialog, juce::Component* owner)
{
    if (owner == nullptr)
        return;

    auto* dialogPeer = dialog.getPeer();
    auto* ownerPeer = owner->getPeer();
    if (dialogPeer == nullptr || ownerPeer == nullptr || dialogPeer == ownerPeer)
        return;

   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    auto* display = windowSystem->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto dialogWindow = (::Window) dialogPeer->getNativeHandle();
    const auto ownerWindow = clientWindowOf (display, (::Window) ownerPeer->getNativeHandle(), windowSystem->getAtoms().state);

    auto* x = juce::X11Symbols::getInstance();
    x->xChangeProperty (display, dialogWindow, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*> (&ownerWindow), 1);

    // Only names the server knows already: creating them here would be of no use to any manager.
    const auto windowType = windowSystem->getAtoms().windowType;
    const auto dialogType = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WM_WINDOW_TYPE_DIALOG");
    if (windowType != None && dialogType != None)
        x->xChangeProperty (display, dialogWindow, windowType, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*> (&dialogType), 1);

    x->xFlush (display);
   #elif JUCE_WINDOWS
    // An owned window stays above its owner and is hidden and shown with it.
    const auto ownerWindow = GetAncestor ((HWND) ownerPeer->getNativeHandle(), GA_ROOT);
    SetWindowLongPtr ((HWND) dialogPeer->getNativeHandle(), GWLP_HWNDPARENT, (LONG_PTR) ownerWindow);
   #endif
}

juce::pointer_sized_int ownerOf (juce::Component& dialog)
{
    auto* peer = dialog.getPeer();
    if (peer == nullptr)
        return 0;

   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return 0;

    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    const GetXProperty reply (windowSystem->getDisplay(), (::Window) peer->getNativeHandle(), XA_WM_TRANSIENT_FOR, 0, 1, false, XA_WINDOW);
    if (! reply.success || reply.data == nullptr || reply.numItems < 1)
        return 0;

    return (juce::pointer_sized_int) *reinterpret_cast<const ::Window*> (reply.data);
   #elif JUCE_WINDOWS
    return (juce::pointer_sized_int) GetWindowLongPtr ((HWND) peer->getNativeHandle(), GWLP_HWNDPARENT);
   #else
    return 0;
   #endif
}

} // namespace DialogOwner
