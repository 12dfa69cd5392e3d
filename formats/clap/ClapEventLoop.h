#pragma once

#include "formats/clap/ClapAbi.h"

namespace sva::clap
{

/** Runs the framework's message loop (its posted messages, timers and X11 events) inside the host's own
    main loop. One loop serves every instance in the DSO, since they all share one message manager.

    One living instance, the owner, lends its host: the framework's file descriptors are registered with
    that host's posix-fd-support and serviced in on_fd. A host without it but with timer-support gets a
    timer that polls the framework's queue; a host with neither is asked for on_main_thread callbacks by a
    small pacing thread. When the owner goes, the next instance takes over.

    On Windows (ClapEventLoopWin32.cpp) there is nothing to register: the framework's messages are window
    messages of the thread that made its message manager, the host's main thread, and the host pumps them.
    The loop then only keeps count of its instances.

    Every function here runs on the host's main thread, which is also the framework's message thread. */
class HostEventLoop
{
public:
    struct Client
    {
        const clap_host_t* host = nullptr;
        const clap_host_posix_fd_support_t* fdSupport = nullptr;
        const clap_host_timer_support_t* timerSupport = nullptr;
    };

    enum class Mode { none, fileDescriptors, hostTimer, callbackPacer, windowMessages };

    /** After the framework is initialised and before the processor is created. */
    static void attach (Client& client);
    /** After the processor is gone and before the framework may shut down. */
    static void detach (Client& client);

    static void onFd (Client& client, int fd, std::uint32_t flags);
    static void onTimer (Client& client, clap_id timerId);
    static void onMainThread (Client& client);

    /** How the loop is driven right now (for tests and diagnostics). */
    static Mode currentMode();

    /** Runs everything the framework has pending, with a bound. */
    static void dispatchPending();
};

} // namespace sva::clap
