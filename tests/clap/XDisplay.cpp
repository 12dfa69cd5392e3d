#include "tests/clap/XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sva::test::clap
{
namespace
{
// Xlib's default handler ends the process on any protocol error (a query racing a window's destruction,
// say). A test reports such things through its assertions instead.
int keepGoingOnXErrors (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void tolerateXErrors()
{
    XSetErrorHandler (keepGoingOnXErrors);
}

void useXlibDefaultErrorHandler()
{
    XSetErrorHandler (nullptr);
}

namespace
{
// The server compiles its keymap into a file named after its display number in a folder every process
// shares, so servers side by side need numbers of their own even though their sockets are private. A
// number is ours while we hold the lock on its file; the lock goes with this process, however it ends.
int reserveDisplayNumber (int& lockFd)
{
    for (int number = 1000; number < 2000; ++number)
    {
        const auto path = "/tmp/sva-test-display-" + std::to_string (number) + ".lock";
        const int fd = open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        if (flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            lockFd = fd;
            return number;
        }
        close (fd);
    }
    return -1;
}
} // namespace

XvfbServer::XvfbServer (const std::string& screenSize)
{
    const int number = reserveDisplayNumber (displayLock);
    if (number < 0)
    {
        error = "no free display number";
        return;
    }
    const auto displayArgument = ":" + std::to_string (number);

    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
    {
        error = "pipe failed";
        return;
    }

    // What the server says goes to a file of this process, so that a server that gives up can say why.
    const char* tmp = std::getenv ("TMPDIR");
    const std::string logPath = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/xvfb-"
                                + std::to_string (getpid()) + ".log";
    const int serverLog = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    pid = fork();
    if (pid == 0)
    {
        // The server goes with the test process, however that ends (an X error's exit, a crash, a kill).
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1)
            _exit (127);

        // The child keeps only the write end, as the descriptor Xvfb reports its display number on.
        dup2 (fds[1], 3);
        const int devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, 0);
        dup2 (devNull, 1);
        dup2 (serverLog >= 0 ? serverLog : devNull, 2);
        // Only the abstract socket, which belongs to this process's own network namespace: the socket files
        // under /tmp/.X11-unix and the lock files are shared by every test process running beside this one,
        // and servers of other namespaces would take over, delete or answer for each other's displays.
        execlp ("Xvfb", "Xvfb", displayArgument.c_str(), "-displayfd", "3", "-nolock", "-nolisten", "tcp",
                "-nolisten", "unix", "-screen", "0", screenSize.c_str(), (char*) nullptr);
        _exit (127);
    }

    close (fds[1]);
    if (serverLog >= 0)
        close (serverLog);
    if (pid < 0)
    {
        close (fds[0]);
        error = "fork failed";
        return;
    }

    std::string reported;
    pollfd p { fds[0], POLLIN, 0 };
    // Up to 30 s, ending as soon as it reports: a server slow to start on a loaded machine that reports after
    // the pipe is closed cannot write its display number ("Cannot write display number to fd 3") and exits.
    for (int waited = 0; waited < 300 && reported.find ('\n') == std::string::npos; ++waited)
    {
        if (poll (&p, 1, 100) <= 0)
            continue;
        char buffer[32];
        const auto got = read (fds[0], buffer, sizeof (buffer));
        if (got <= 0)
            break;
        reported.append (buffer, (std::size_t) got);
    }
    close (fds[0]);

    const auto end = reported.find ('\n');
    if (end == std::string::npos || end == 0)
    {
        error = "Xvfb did not report a display";
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        std::ifstream said (logPath);
        std::stringstream text;
        text << said.rdbuf();
        if (! text.str().empty())
            error += ":\n" + text.str();
        pid = -1;
        return;
    }

    display = ":" + reported.substr (0, end);
}

XvfbServer::~XvfbServer()
{
    if (pid > 0)
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
    }
    if (displayLock >= 0)
        close (displayLock);
}

std::vector<TopLevelWindow> viewableTopLevelWindows (const std::string& displayName)
{
    std::vector<TopLevelWindow> result;
    auto* d = XOpenDisplay (displayName.c_str());
    if (d == nullptr)
        return result;

    XGrabServer (d);
    Window root = 0, parent = 0, *list = nullptr;
    unsigned int count = 0;
    if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &list, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (d, list[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;

            TopLevelWindow window;
            window.window = list[i];
            window.x = attributes.x;
            window.y = attributes.y;
            window.width = attributes.width;
            window.height = attributes.height;
            char* name = nullptr;
            if (XFetchName (d, list[i], &name) != 0 && name != nullptr)
            {
                window.name = name;
                XFree (name);
            }
            result.push_back (window);
        }
        if (list != nullptr)
            XFree (list);
    }
    XUngrabServer (d);
    XCloseDisplay (d);
    return result;
}

std::string describeWindows (const std::vector<TopLevelWindow>& windows)
{
    std::ostringstream text;
    for (const auto& window : windows)
        text << " [0x" << std::hex << window.window << std::dec << " \"" << window.name << "\" " << window.width
             << "x" << window.height << "]";
    return text.str();
}

bool serverKnowsAtom (const std::string& displayName, const char* name)
{
    auto* d = XOpenDisplay (displayName.c_str());
    if (d == nullptr)
        return false;
    const bool known = XInternAtom (d, name, True) != None;
    XCloseDisplay (d);
    return known;
}

HostWindow::HostWindow (const std::string& displayName, int width, int height, std::uint32_t backgroundRgb, Kind kind)
{
    auto* d = XOpenDisplay (displayName.c_str());
    if (d == nullptr)
        return;

    display = d;
    const auto screen = DefaultScreen (d);
    window = XCreateSimpleWindow (d, RootWindow (d, screen), 0, 0, (unsigned) width, (unsigned) height, 0,
                                  BlackPixel (d, screen), backgroundRgb);
    XStoreName (d, window, "Host");
    if (kind != Kind::plainXlib)
        askForCloseRequest (d, window);
    // A toolkit reads WM_STATE to follow its windows' iconic state, so the atom exists wherever one runs,
    // window manager or not.
    if (kind == Kind::toolkit)
        XInternAtom (d, "WM_STATE", False);
    XMapWindow (d, window);
    XSync (d, False);
}

void HostWindow::askForCloseRequest (void* displayHandle, unsigned long windowId)
{
    auto* d = static_cast<Display*> (displayHandle);
    Atom closeRequest = XInternAtom (d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols (d, windowId, &closeRequest, 1);
}

HostWindow::~HostWindow()
{
    if (auto* d = static_cast<Display*> (display))
    {
        if (window != 0)
            XDestroyWindow (d, window);
        XCloseDisplay (d);
    }
}

std::pair<int, int> HostWindow::positionOnRoot()
{
    auto* d = static_cast<Display*> (display);
    if (d == nullptr)
        return { 0, 0 };

    XSync (d, False);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child);
    return { x, y };
}

std::vector<HostWindow::ChildInfo> HostWindow::children()
{
    std::vector<ChildInfo> result;
    auto* d = static_cast<Display*> (display);
    if (d == nullptr)
        return result;

    XSync (d, False);
    Window root = 0, parent = 0, *list = nullptr;
    unsigned int count = 0;
    if (XQueryTree (d, window, &root, &parent, &list, &count) == 0)
        return result;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (d, list[i], &attributes) == 0)
            continue;
        result.push_back ({ list[i], attributes.width, attributes.height, attributes.map_state == IsViewable,
                            attributes.x, attributes.y });
    }

    if (list != nullptr)
        XFree (list);
    return result;
}

long HostWindow::pixel (unsigned long child, int x, int y)
{
    auto* d = static_cast<Display*> (display);
    if (d == nullptr)
        return -1;

    XSync (d, False);
    auto* image = XGetImage (d, child, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return -1;

    const auto value = (long) (XGetPixel (image, 0, 0) & 0xffffff);
    XDestroyImage (image);
    return value;
}

} // namespace sva::test::clap
