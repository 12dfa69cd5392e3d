#include "tests/clap/XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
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

XvfbServer::XvfbServer()
{
    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
    {
        error = "pipe failed";
        return;
    }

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
        dup2 (devNull, 2);
        execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "2048x1152x24", (char*) nullptr);
        _exit (127);
    }

    close (fds[1]);
    if (pid < 0)
    {
        close (fds[0]);
        error = "fork failed";
        return;
    }

    std::string number;
    pollfd p { fds[0], POLLIN, 0 };
    for (int waited = 0; waited < 100 && number.find ('\n') == std::string::npos; ++waited)
    {
        if (poll (&p, 1, 100) <= 0)
            continue;
        char buffer[32];
        const auto got = read (fds[0], buffer, sizeof (buffer));
        if (got <= 0)
            break;
        number.append (buffer, (std::size_t) got);
    }
    close (fds[0]);

    const auto end = number.find ('\n');
    if (end == std::string::npos || end == 0)
    {
        error = "Xvfb did not report a display";
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        pid = -1;
        return;
    }

    display = ":" + number.substr (0, end);
}

XvfbServer::~XvfbServer()
{
    if (pid > 0)
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
    }
}

HostWindow::HostWindow (const std::string& displayName, int width, int height, std::uint32_t backgroundRgb)
{
    tolerateXErrors();
    auto* d = XOpenDisplay (displayName.c_str());
    if (d == nullptr)
        return;

    display = d;
    const auto screen = DefaultScreen (d);
    window = XCreateSimpleWindow (d, RootWindow (d, screen), 0, 0, (unsigned) width, (unsigned) height, 0,
                                  BlackPixel (d, screen), backgroundRgb);
    XMapWindow (d, window);
    XSync (d, False);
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
        result.push_back ({ list[i], attributes.width, attributes.height, attributes.map_state == IsViewable });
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
