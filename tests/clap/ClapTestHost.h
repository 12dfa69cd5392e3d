#pragma once

#include "formats/clap/ClapAbi.h"
#include "tests/clap/HostEventLists.h"
#include "tests/clap/HostPlatform.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace sva::test::clap
{

/** A loaded .clap file, its clap_entry, init and the factory; deinit and unloading on destruction. */
class ClapLibrary
{
public:
    explicit ClapLibrary (const std::string& path);
    ~ClapLibrary();

    bool isLoaded() const { return factory != nullptr; }

    std::string path, error;
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

/** What the host offers the plug-in beyond the core. */
struct HostFeatures
{
    bool posixFdSupport = true;
    bool refuseFds = false; // offers posix-fd-support but refuses every registration
    bool timerSupport = true;
    bool threadCheck = true;
    bool params = true;
    bool gui = true;
};

/** A small CLAP host: one plug-in instance, and a main loop that services the plug-in's descriptors,
    timers, callback requests and flush requests the way a real host's main loop does. The thread that
    constructs it is the host's main thread. */
class ClapTestHost
{
public:
    ClapTestHost (const clap_plugin_factory_t& factory, HostFeatures features = {});
    ~ClapTestHost();

    /** create_plugin and init; false when either fails. */
    bool createPlugin (const char* pluginId);
    void destroyPlugin();

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return plugin != nullptr ? static_cast<const Extension*> (plugin->get_extension (plugin, id)) : nullptr;
    }

    bool activate (double sampleRate = 48000.0, std::uint32_t maxFrames = 512);
    void deactivate();

    /** Runs the main loop for the given time: callback and flush requests, timers, and the plug-in's
        descriptors on Linux or the thread's window messages on Windows. */
    void pump (int milliseconds);
    /** Runs the main loop until the predicate holds or the time is up. */
    bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs);

    /** One process call on buffers of that many channels (stereo unless said). in and out may be the same
        (in place). */
    clap_process_status process (float* const* in, float* const* out, std::uint32_t frames,
                                 const InputEvents& inEvents, OutputEvents& outEvents, std::uint32_t channels = 2);

    bool isActive() const { return active; }

    const clap_plugin_t* plugin = nullptr;
    clap_host_t host {};
    HostFeatures features;

    // What the plug-in asked of the host.
    std::atomic<int> flushRequests { 0 }, callbackRequests { 0 }, restartRequests { 0 }, processRequests { 0 };
    std::atomic<int> wrongThreadCalls { 0 };
    std::atomic<std::uint32_t> rescanFlags { 0 };
    std::atomic<int> rescans { 0 }, dirtyMarks { 0 };
    std::atomic<int> resizeRequests { 0 };
    std::atomic<std::uint32_t> requestedWidth { 0 }, requestedHeight { 0 };
    std::map<int, std::uint32_t> fds;       // fd -> flags
    std::map<clap_id, std::uint32_t> timers; // id -> period
    int fdRegistrations = 0, onFdCalls = 0, onTimerCalls = 0, onMainThreadCalls = 0;

    /** Events the plug-in pushed in flush calls made by the main loop. */
    std::vector<CapturedEvent> flushedEvents;
    /** When false the main loop leaves flush requests unanswered. */
    bool answerFlushRequests = true;

private:
    bool onMainThread() const { return std::this_thread::get_id() == mainThread; }
    void checkMainThread() { if (! onMainThread()) ++wrongThreadCalls; }
    void runMainLoopOnce (int maxWaitMs);
    /** Waits up to the given time for the plug-in's descriptors (Linux) or this thread's window messages
        (Windows), and services what arrived. */
    void waitForEvents (int waitMs);

    static ClapTestHost& from (const clap_host_t* host) { return *static_cast<ClapTestHost*> (host->host_data); }
    static const void* getExtension (const clap_host_t* host, const char* id);

    const clap_plugin_factory_t& factory;
    std::thread::id mainThread;
    std::atomic<bool> callbackPending { false }, flushPending { false };
    std::map<clap_id, double> timerDue;
    clap_id nextTimerId = 1;
    bool active = false, processing = false;
    std::atomic<bool> inProcess { false };

    clap_host_thread_check_t threadCheck {};
    clap_host_posix_fd_support_t fdSupport {};
    clap_host_timer_support_t timerSupport {};
    clap_host_params_t params {};
    clap_host_state_t state {};
    clap_host_gui_t gui {};
    clap_host_latency_t latency {};
};

} // namespace sva::test::clap
