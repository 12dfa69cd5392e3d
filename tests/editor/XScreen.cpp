/*
 * Drives and inspects the X display through its own Xlib connection, sending key and pointer input
 * with the XTEST extension, reading screen pixels from the root window and reading window-manager
 * properties. Every function goes through display(), which opens one connection on first use and
 * keeps it for the rest of the run. Callers should check available() first, because the connection
 * is null when no display can be opened. Each input or resize call ends with XSync, so the server
 * has received the request before the function returns.
 */
#include "tests/editor/XScreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cctype>

namespace sva::test::xscreen
{

namespace
{
    Display* display()
    {
        // The static is initialised once, on first use, from the DISPLAY environment and is never
        // closed, so every later call shares it.
        static Display* const connection = XOpenDisplay (nullptr);
        return connection;
    }

    void keyEvent (KeySym symbol, bool down)
    {
        // A keysym with no keycode in the current keymap yields 0, and the event is then skipped
        // silently.
        if (const auto code = XKeysymToKeycode (display(), symbol); code != 0)
            XTestFakeKeyEvent (display(), code, down ? True : False, CurrentTime);
    }

    /** The property's 32-bit items (as longs, as Xlib hands them out). */
    std::vector<long> property (unsigned long window, const char* name, Atom type)
    {
        std::vector<long> items;
        // With only_if_exists set to True, a property name the server has never interned returns
        // None, which is treated as an absent property.
        const auto atom = XInternAtom (display(), name, True);
        if (atom == None)
            return items;

        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // At most 64 items of 32 bits are requested, starting from offset 0, and any remainder is
        // ignored.
        if (XGetWindowProperty (display(), window, atom, 0, 64, False, type, &actualType, &actualFormat, &count,
                                &remaining, &data) == Success && data != nullptr)
        {
            // For format 32, Xlib returns the items as an array of long, whatever the size of
            // long, so that is how they are read.
            if (actualFormat == 32)
                for (unsigned long i = 0; i < count; ++i)
                    items.push_back (reinterpret_cast<long*> (data)[i]);
            XFree (data);
        }
        return items;
    }
} // namespace

bool available()
{
    int event = 0, error = 0, major = 0, minor = 0;
    // The result is true only if a connection exists and the server reports the XTEST extension.
    return display() != nullptr && XTestQueryExtension (display(), &event, &error, &major, &minor);
}

void pressKey (const std::string& keyName, bool withControl)
{
    const auto symbol = XStringToKeysym (keyName.c_str());
    // Control is pressed before the key and released after it, so the key arrives as a chord.
    if (withControl)
        keyEvent (XK_Control_L, true);
    keyEvent (symbol, true);
    keyEvent (symbol, false);
    if (withControl)
        keyEvent (XK_Control_L, false);
    XSync (display(), False);
}

void typeText (const std::string& text)
{
    for (const char c : text)
    {
        const bool upper = std::isupper (static_cast<unsigned char> (c)) != 0;
        // Full stops and blanks need their keysym names "period" and "space". Other characters are
        // looked up by their lower-case form, with Shift added for capitals, so "A" is sent as
        // Shift+"a".
        const std::string name = c == '.' ? "period" : c == ' ' ? "space" : std::string (1, (char) std::tolower (c));
        if (upper)
            keyEvent (XK_Shift_L, true);
        keyEvent (XStringToKeysym (name.c_str()), true);
        keyEvent (XStringToKeysym (name.c_str()), false);
        if (upper)
            keyEvent (XK_Shift_L, false);
    }
    XSync (display(), False);
}

void movePointer (int x, int y)
{
    // Screen number -1 means the pointer moves on the screen it is already on.
    XTestFakeMotionEvent (display(), -1, x, y, CurrentTime);
    XSync (display(), False);
}

void pointerButton (bool down)
{
    XTestFakeButtonEvent (display(), 1, down ? True : False, CurrentTime);
    XSync (display(), False);
}

std::vector<uint32_t> pixels (int x, int y, int width, int height)
{
    std::vector<uint32_t> result;
    // The rectangle is read from the root window, so it shows whatever is on screen there, from
    // any client.
    auto* image = XGetImage (display(), DefaultRootWindow (display()), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return result;

    result.reserve ((size_t) (width * height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            result.push_back ((uint32_t) XGetPixel (image, column, row) & 0xffffffu);

    XDestroyImage (image);
    return result;
}

unsigned long transientFor (unsigned long window)
{
    const auto items = property (window, "WM_TRANSIENT_FOR", XA_WINDOW);
    return items.empty() ? 0 : (unsigned long) items.front();
}

bool hasWindowState (unsigned long window, const std::string& stateName)
{
    const auto wanted = XInternAtom (display(), stateName.c_str(), True);
    for (const auto item : property (window, "_NET_WM_STATE", XA_ATOM))
        if (wanted != None && (Atom) item == wanted)
            return true;
    return false;
}

long motifFunctions (unsigned long window)
{
    const auto items = property (window, "_MOTIF_WM_HINTS", AnyPropertyType);
    // Bit 1 of the flags item marks the functions field (item 1) as valid, and without it the
    // result is -1.
    return items.size() >= 2 && (items[0] & 1) != 0 ? items[1] : -1;
}

void resizeWindow (unsigned long window, int width, int height)
{
    XResizeWindow (display(), window, (unsigned) width, (unsigned) height);
    XSync (display(), False);
}

unsigned long topLevelOf (unsigned long window)
{
    // Each step moves one parent upward until the parent is the root. The walk stops after 32
    // levels, and a failed query returns the window reached so far.
    for (int depth = 0; depth < 32; ++depth)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display(), window, &root, &parent, &children, &count) == 0)
            return window;
        if (children != nullptr)
            XFree (children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
    return window;
}

} // namespace sva::test::xscreen
