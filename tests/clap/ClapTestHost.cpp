/*
 * A minimal CLAP host for tests. ClapLibrary opens a plug-in binary, checks its clap_entry and
 * fetches the factory. ClapTestHost creates one plug-in from that factory and answers its host
 * calls through captureless lambdas that reach the instance through host_data. Those callbacks
 * only record requests in counters, maps and pending flags. runMainLoopOnce later acts on them on
 * the constructing thread by calling on_main_thread, flush and on_timer, then waiting for
 * descriptors or messages. process wraps one audio call and sets inProcess, which the thread
 * checks read; calls go createPlugin, activate, process, deactivate, destroyPlugin.
 */
#include "tests/clap/ClapTestHost.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace sva::test::clap
{
namespace
{
double nowMs()
{
    using namespace std::chrono;
    // Microseconds are divided by 1000, so the result keeps fractions of a millisecond: 1500 µs
    // gives 1.5.
    return (double) duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count() / 1000.0;
}
} // namespace

//==============================================================================
ClapLibrary::ClapLibrary (const std::string& pathIn) : path (pathIn)
{
    // On failure openLibrary fills error, and the object stays unloaded with factory null.
    handle = openLibrary (path, error);
    if (handle == nullptr)
        return;

    entry = static_cast<const clap_plugin_entry_t*> (librarySymbol (handle, "clap_entry"));
    // Short-circuit order means init runs only on a compatible entry. entry is cleared on any
    // failure here, so the destructor never calls deinit for an entry that did not init.
    if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version) || ! entry->init (path.c_str()))
    {
        error = "no usable clap_entry";
        entry = nullptr;
        return;
    }

    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (SVA_CLAP_PLUGIN_FACTORY_ID));
    // entry stays set in this case, so deinit still runs on destruction, while isLoaded reports
    // false.
    if (factory == nullptr)
        error = "no plug-in factory";
}

ClapLibrary::~ClapLibrary()
{
    // deinit runs before unloading, while the entry's code is still mapped.
    if (entry != nullptr)
        entry->deinit();
    if (handle != nullptr)
        closeLibrary (handle);
}

//==============================================================================
ClapTestHost::ClapTestHost (const clap_plugin_factory_t& factoryIn, HostFeatures featuresIn)
    : features (featuresIn), factory (factoryIn), mainThread (std::this_thread::get_id())
{
    host.clap_version = CLAP_VERSION_1_2_7;
    // Every callback below is captureless and receives only the clap_host_t; from() casts
    // host_data back to this instance.
    host.host_data = this;
    host.name = "SollvaraV2 test host";
    host.vendor = "Morvane";
    host.url = "";
    host.version = "1.0";
    host.get_extension = getExtension;
    host.request_restart = [] (const clap_host_t* h) { ++from (h).restartRequests; };
    host.request_process = [] (const clap_host_t* h) { ++from (h).processRequests; };
    // This only sets a flag. The plug-in's on_main_thread runs later from runMainLoopOnce, once
    // for however many requests came in between.
    host.request_callback = [] (const clap_host_t* h)
    {
        auto& self = from (h);
        ++self.callbackRequests;
        self.callbackPending = true;
    };

    threadCheck.is_main_thread = [] (const clap_host_t* h) { return from (h).onMainThread(); };
    // Here the audio thread means "inside process()", whichever thread that is.
    threadCheck.is_audio_thread = [] (const clap_host_t* h) { return from (h).inProcess.load(); };

    fdSupport.register_fd = [] (const clap_host_t* h, int fd, std::uint32_t flags)
    {
        auto& self = from (h);
        self.checkMainThread();
        // Registration fails when the features refuse fds or when the fd is already registered;
        // modify_fd below requires an fd that is already registered.
        if (self.features.refuseFds || self.fds.count (fd) != 0)
            return false;
        self.fds[fd] = flags;
        ++self.fdRegistrations;
        return true;
    };
    fdSupport.modify_fd = [] (const clap_host_t* h, int fd, std::uint32_t flags)
    {
        auto& self = from (h);
        self.checkMainThread();
        if (self.fds.count (fd) == 0)
            return false;
        self.fds[fd] = flags;
        return true;
    };
    fdSupport.unregister_fd = [] (const clap_host_t* h, int fd)
    {
        auto& self = from (h);
        self.checkMainThread();
        return self.fds.erase (fd) != 0;
    };

    timerSupport.register_timer = [] (const clap_host_t* h, std::uint32_t period, clap_id* id)
    {
        auto& self = from (h);
        self.checkMainThread();
        if (id == nullptr)
            return false;
        *id = self.nextTimerId++;
        // The period is raised to at least 1 ms, so a period of 0 becomes 1 and a timer cannot be
        // due on every pass. The first firing comes one period after registration.
        self.timers[*id] = std::max<std::uint32_t> (period, 1);
        self.timerDue[*id] = nowMs() + self.timers[*id];
        return true;
    };
    timerSupport.unregister_timer = [] (const clap_host_t* h, clap_id id)
    {
        auto& self = from (h);
        self.checkMainThread();
        // Both maps are erased; the result reports whether the id was registered.
        self.timerDue.erase (id);
        return self.timers.erase (id) != 0;
    };

    params.rescan = [] (const clap_host_t* h, std::uint32_t flags)
    {
        auto& self = from (h);
        self.checkMainThread();
        // Flags accumulate across rescans until a test reads them.
        self.rescanFlags |= flags;
        ++self.rescans;
    };
    params.clear = [] (const clap_host_t* h, clap_id, std::uint32_t) { from (h).checkMainThread(); };
    params.request_flush = [] (const clap_host_t* h)
    {
        auto& self = from (h);
        // A flush request is allowed from any thread except during process. The main loop answers
        // it later through flushPending.
        if (self.inProcess.load())
            ++self.wrongThreadCalls; // never from the audio thread
        ++self.flushRequests;
        self.flushPending = true;
    };

    state.mark_dirty = [] (const clap_host_t* h)
    {
        auto& self = from (h);
        self.checkMainThread();
        ++self.dirtyMarks;
    };

    gui.resize_hints_changed = [] (const clap_host_t*) {};
    gui.request_resize = [] (const clap_host_t* h, std::uint32_t width, std::uint32_t height)
    {
        auto& self = from (h);
        // Any size is accepted, and only the latest request is kept.
        self.requestedWidth = width;
        self.requestedHeight = height;
        ++self.resizeRequests;
        return true;
    };
    // Show and hide requests are both refused.
    gui.request_show = [] (const clap_host_t*) { return false; };
    gui.request_hide = [] (const clap_host_t*) { return false; };
    gui.closed = [] (const clap_host_t*, bool) {};

    latency.changed = [] (const clap_host_t* h) { from (h).checkMainThread(); };
}

ClapTestHost::~ClapTestHost()
{
    destroyPlugin();
}

const void* ClapTestHost::getExtension (const clap_host_t* h, const char* id)
{
    auto& self = from (h);
    const auto& f = self.features;

    // Thread-check, fd, timer, params and gui are offered only when enabled in features; state and
    // latency are offered whatever the features.
    if (std::strcmp (id, SVA_CLAP_EXT_THREAD_CHECK) == 0 && f.threadCheck)
        return &self.threadCheck;
    if (std::strcmp (id, SVA_CLAP_EXT_POSIX_FD_SUPPORT) == 0 && f.posixFdSupport)
        return &self.fdSupport;
    if (std::strcmp (id, SVA_CLAP_EXT_TIMER_SUPPORT) == 0 && f.timerSupport)
        return &self.timerSupport;
    if (std::strcmp (id, SVA_CLAP_EXT_PARAMS) == 0 && f.params)
        return &self.params;
    if (std::strcmp (id, SVA_CLAP_EXT_STATE) == 0)
        return &self.state;
    if (std::strcmp (id, SVA_CLAP_EXT_GUI) == 0 && f.gui)
        return &self.gui;
    if (std::strcmp (id, SVA_CLAP_EXT_LATENCY) == 0)
        return &self.latency;
    return nullptr;
}

bool ClapTestHost::createPlugin (const char* pluginId)
{
    // plugin stays null when creation fails.
    plugin = factory.create_plugin (&factory, &host, pluginId);
    if (plugin == nullptr)
        return false;

    // A plug-in whose init fails is destroyed at once, so no half-initialised instance is kept.
    if (! plugin->init (plugin))
    {
        plugin->destroy (plugin);
        plugin = nullptr;
        return false;
    }

    return true;
}

void ClapTestHost::destroyPlugin()
{
    if (plugin == nullptr)
        return;

    // Deactivating first, which also stops processing, means destroy always meets an inactive
    // plug-in.
    deactivate();
    plugin->destroy (plugin);
    plugin = nullptr;
}

bool ClapTestHost::activate (double sampleRate, std::uint32_t maxFrames)
{
    // The minimum frame count is fixed at 1. A second activate through this host is refused here.
    if (plugin == nullptr || active || ! plugin->activate (plugin, sampleRate, 1, maxFrames))
        return false;

    // active is set before start_processing. If start fails, this returns false, yet deactivate
    // will still deactivate the plug-in.
    active = true;
    processing = plugin->start_processing (plugin);
    return processing;
}

void ClapTestHost::deactivate()
{
    if (! active)
        return;

    // stop_processing is called only if start_processing succeeded.
    if (processing)
        plugin->stop_processing (plugin);
    processing = false;
    plugin->deactivate (plugin);
    active = false;
}

clap_process_status ClapTestHost::process (float* const* in, float* const* out, std::uint32_t frames,
                                           const InputEvents& inEvents, OutputEvents& outEvents, std::uint32_t channels)
{
    clap_audio_buffer_t input {};
    // The CLAP buffer takes non-const float**; the cast only adapts the pointer type.
    input.data32 = const_cast<float**> (in);
    input.channel_count = channels;
    clap_audio_buffer_t output {};
    output.data32 = const_cast<float**> (out);
    output.channel_count = channels;

    clap_process_t p {};
    // -1 tells the plug-in that no steady time is known, and a null transport means no transport
    // info.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = nullptr;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    // There is one input port and one output port, each with the given channel count; in and out
    // may alias for in-place processing.
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = inEvents.list();
    p.out_events = outEvents.list();

    // inProcess brackets the call, so is_audio_thread and request_flush see the audio thread only
    // while the plug-in runs.
    inProcess = true;
    const auto status = plugin->process (plugin, &p);
    inProcess = false;
    return status;
}

void ClapTestHost::runMainLoopOnce (int maxWaitMs)
{
    if (plugin == nullptr)
        return;

    // exchange clears the flag as it reads it, so several requests before this pass lead to one
    // on_main_thread call.
    if (callbackPending.exchange (false))
    {
        ++onMainThreadCalls;
        plugin->on_main_thread (plugin);
    }

    // The main loop flushes only while the plug-in is inactive, because an active plug-in sends
    // its changes from process. What the flush pushes is appended to flushedEvents.
    if (answerFlushRequests && ! active && flushPending.exchange (false))
        if (const auto* p = extension<clap_plugin_params_t> (SVA_CLAP_EXT_PARAMS))
        {
            InputEvents none;
            OutputEvents out;
            p->flush (plugin, none.list(), out.list());
            flushedEvents.insert (flushedEvents.end(), out.captured.begin(), out.captured.end());
        }

    const auto now = nowMs();
    // The wait starts at the longest allowed and is shortened to the earliest timer due time.
    double nextDue = now + maxWaitMs;
    const auto* timerExt = extension<clap_plugin_timer_support_t> (SVA_CLAP_EXT_TIMER_SUPPORT);
    for (auto& [id, due] : timerDue)
    {
        // A due timer fires once per pass and is rescheduled one period after this pass's time.
        // Without plug-in timer support nothing fires, and past-due entries make the wait zero.
        if (due <= now && timerExt != nullptr)
        {
            ++onTimerCalls;
            timerExt->on_timer (plugin, id);
            due = now + timers[id];
            if (timerDue.count (id) == 0)
                break; // the plug-in unregistered it
        }
        nextDue = std::min (nextDue, due);
    }

    // The wait lasts until the earliest due time, clamped between 0 and maxWaitMs. With maxWaitMs
    // 5 and a timer due in 2.6 ms, it waits 2 ms, since the cast truncates.
    waitForEvents (std::max (0, std::min (maxWaitMs, (int) (nextDue - nowMs()))));
}

void ClapTestHost::pump (int milliseconds)
{
    const auto deadline = nowMs() + milliseconds;
    // The round cap bounds the loop even if waits return at once. Each pass waits at most the
    // remaining time and at least 1 ms.
    for (int rounds = 0; nowMs() < deadline && rounds < 1000000; ++rounds)
        runMainLoopOnce ((int) std::max (1.0, deadline - nowMs()));
}

bool ClapTestHost::pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = nowMs() + timeoutMs;
    // The predicate is checked before every pass, and the loop runs in slices of at most 5 ms.
    for (int rounds = 0; ! predicate() && rounds < 1000000; ++rounds)
    {
        // At the deadline the predicate gets one last look, so a condition met in the final pass
        // still counts.
        if (nowMs() >= deadline)
            return predicate();
        runMainLoopOnce (5);
    }
    return predicate();
}

} // namespace sva::test::clap
