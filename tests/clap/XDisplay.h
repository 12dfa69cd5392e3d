#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sva::test::clap
{

/** A private Xvfb server for this test process, found through -displayfd and stopped on destruction. It
    listens on this process's network namespace only, so test processes side by side never share a display. */
class XvfbServer
{
public:
    /** screenSize: Xvfb's screen, width x height x depth. */
    explicit XvfbServer (const std::string& screenSize = "2048x1152x24");
    ~XvfbServer();

    bool isRunning() const { return pid > 0 && ! display.empty(); }
    std::string display; // e.g. ":1000"
    std::string error;

private:
    int pid = -1;
    int displayLock = -1;
};

/** Makes X protocol errors non-fatal for the whole process, as a host's GUI toolkit does; Xlib's own
    default ends the process. The framework inside the plug-in uses the same Xlib. */
void tolerateXErrors();

/** Puts Xlib's own error handler back: the first X protocol error ends the process. */
void useXlibDefaultErrorHandler();

/** A window that is a direct child of the root window: what a user sees as a window of its own. */
struct TopLevelWindow
{
    unsigned long window = 0;
    int x = 0, y = 0; // relative to the root window
    int width = 0, height = 0;
    std::string name; // WM_NAME, empty when unset
};

/** The top-level windows of the server that are mapped and viewable, seen through a connection of our own.
    The server is grabbed while they are listed, so no window can go away between the query and the look at
    it; the listing therefore raises no X error, whichever error handler the process has. */
std::vector<TopLevelWindow> viewableTopLevelWindows (const std::string& display);

/** The windows as a line for a failure message: id, name and size of each. */
std::string describeWindows (const std::vector<TopLevelWindow>& windows);

/** Whether the X server has an atom of this name (asked without creating it); false when there is no server. */
bool serverKnowsAtom (const std::string& display, const char* name);

/** The host's side of X11: its own connection and the parent window it gives the plug-in. */
class HostWindow
{
public:
    enum class Kind
    {
        /** Like every toolkit's top-level window: it takes the window manager's close request (WM_PROTOCOLS
            with WM_DELETE_WINDOW), carries a name, and has made the WM_STATE atom. */
        toolkit,
        /** A plain Xlib window with a name and nothing else: on a server where no window manager has run,
            the window-manager atom names then do not exist. */
        plainXlib,
        /** A plain Xlib window whose host asked for the close request (XSetWMProtocols): the server then
            knows WM_PROTOCOLS and WM_DELETE_WINDOW, but no other window-manager name, WM_STATE included. */
        closeRequestOnly
    };

    HostWindow (const std::string& display, int width, int height, std::uint32_t backgroundRgb, Kind kind = Kind::toolkit);
    ~HostWindow();

    bool isOpen() const { return window != 0; }
    unsigned long id() const { return window; }

    struct ChildInfo
    {
        unsigned long window = 0;
        int width = 0, height = 0;
        bool viewable = false;
        int x = 0, y = 0; // in our window
    };

    /** Where our window's top left corner is on the root window, after a round trip to the server. */
    std::pair<int, int> positionOnRoot();

    /** The windows embedded in ours, after a round trip to the server. */
    std::vector<ChildInfo> children();
    /** The colour (0xRRGGBB) of one pixel of a child window, or -1. */
    long pixel (unsigned long child, int x, int y);

private:
    static void askForCloseRequest (void* display, unsigned long window);

    void* display = nullptr; // Display*
    unsigned long window = 0;
};

} // namespace sva::test::clap
