#include "platform/TerminationSignals.h"

#if defined (_WIN32)

namespace sva::platform
{
struct TerminationSignals::Native {};
TerminationSignals::TerminationSignals (std::function<void()>) {}
TerminationSignals::~TerminationSignals() = default;
} // namespace sva::platform

#else

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace sva::platform
{

namespace
{
    // The handler may only do what is safe inside a signal: one write to a pipe.
    volatile int requestPipe = -1;

    void onSignal (int)
    {
        const int savedErrno = errno;
        if (requestPipe >= 0)
        {
            const char request = 'r';
            [[maybe_unused]] const auto written = write (requestPipe, &request, 1);
        }
        errno = savedErrno;
    }

    constexpr int watchedSignals[] = { SIGTERM, SIGINT };
} // namespace

struct TerminationSignals::Native
{
    int fds[2] = { -1, -1 };
    struct sigaction previous[2] {};
    std::thread watcher;
};

TerminationSignals::TerminationSignals (std::function<void()> onRequest) : native (std::make_unique<Native>())
{
    if (pipe (native->fds) != 0)
        return;

    for (const int fd : native->fds)
        fcntl (fd, F_SETFD, FD_CLOEXEC);
    fcntl (native->fds[1], F_SETFL, O_NONBLOCK);

    // Reads until the pipe says why: a request ('r') or the end of this object ('q').
    native->watcher = std::thread ([readEnd = native->fds[0], onRequest = std::move (onRequest)]
    {
        for (;;)
        {
            char reason = 0;
            const auto got = read (readEnd, &reason, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != 1 || reason == 'q')
                return;
            if (onRequest)
                onRequest();
        }
    });

    requestPipe = native->fds[1];

    // SA_RESETHAND: the first signal comes here, a second one finds the default action again.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int i = 0; i < 2; ++i)
        sigaction (watchedSignals[i], &action, &native->previous[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (native->fds[1] < 0)
        return;

    for (int i = 0; i < 2; ++i)
        sigaction (watchedSignals[i], &native->previous[i], nullptr);
    requestPipe = -1;

    const char quit = 'q';
    [[maybe_unused]] const auto written = write (native->fds[1], &quit, 1);
    if (native->watcher.joinable())
        native->watcher.join();

    close (native->fds[0]);
    close (native->fds[1]);
}

} // namespace sva::platform

#endif
