// The extension tables the host asks for through get_extension. Each C entry point finds its instance
// and forwards to it; a call on an instance that failed to initialise gets a refusal, never a crash.
#include "formats/clap/ClapExtensions.h"
#include "formats/clap/ClapAbi.h"
#include "formats/clap/ClapGui.h"
#include "formats/clap/ClapNativeWindow.h"
#include "formats/clap/ClapParams.h"
#include "formats/clap/ClapPlugin.h"

#include <cstring>

namespace sva::clap
{
namespace
{

// Gives the params bridge for a C handle, or null when no instance is found or the instance has
// none. The entries below then answer with a refusal instead of a dereference.
ParameterBridge* paramsOf (const clap_plugin_t* p)
{
    auto* self = ClapPlugin::from (p);
    return self != nullptr ? self->params() : nullptr;
}

// The GUI counterpart: null when no instance is found or the instance has no GUI bridge.
GuiBridge* guiOf (const clap_plugin_t* p)
{
    auto* self = ClapPlugin::from (p);
    return self != nullptr ? self->gui() : nullptr;
}

//==============================================================================
const clap_plugin_audio_ports_t audioPorts {
    [] (const clap_plugin_t* p, bool isInput) -> std::uint32_t
    {
        auto* self = ClapPlugin::from (p);
        // Without an instance the host sees no ports in either direction.
        return self != nullptr ? self->audioPortCount (isInput) : 0u;
    },
    [] (const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) -> bool
    {
        auto* self = ClapPlugin::from (p);
        // A null info is refused before the plug-in would write through it.
        return self != nullptr && info != nullptr && self->audioPortInfo (index, isInput, *info);
    },
};

// Both entries forward the same requests; they differ only in the last flag. It is false for
// can_apply_configuration and true for apply_configuration.
const clap_plugin_configurable_audio_ports_t configurableAudioPorts {
    [] (const clap_plugin_t* p, const clap_audio_port_configuration_request_t* requests, std::uint32_t count) -> bool
    {
        auto* self = ClapPlugin::from (p);
        return self != nullptr && self->configureAudioPorts (requests, count, false);
    },
    [] (const clap_plugin_t* p, const clap_audio_port_configuration_request_t* requests, std::uint32_t count) -> bool
    {
        auto* self = ClapPlugin::from (p);
        return self != nullptr && self->configureAudioPorts (requests, count, true);
    },
};

//==============================================================================
const clap_plugin_params_t params {
    [] (const clap_plugin_t* p) -> std::uint32_t
    {
        auto* bridge = paramsOf (p);
        // A missing bridge reports zero parameters, so the host asks for no infos.
        return bridge != nullptr ? bridge->count() : 0u;
    },
    [] (const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) -> bool
    {
        auto* bridge = paramsOf (p);
        return bridge != nullptr && info != nullptr && bridge->getInfo (index, *info);
    },
    [] (const clap_plugin_t* p, clap_id id, double* value) -> bool
    {
        auto* bridge = paramsOf (p);
        return bridge != nullptr && value != nullptr && bridge->getValue (id, *value);
    },
    [] (const clap_plugin_t* p, clap_id id, double value, char* buffer, std::uint32_t capacity) -> bool
    {
        auto* bridge = paramsOf (p);
        // No null checks here: valueToText itself refuses a null buffer, zero capacity or an
        // unknown id.
        return bridge != nullptr && bridge->valueToText (id, value, buffer, capacity);
    },
    [] (const clap_plugin_t* p, clap_id id, const char* text, double* value) -> bool
    {
        auto* bridge = paramsOf (p);
        // Only value is checked here; textToValue refuses a null text itself.
        return bridge != nullptr && value != nullptr && bridge->textToValue (id, text, *value);
    },
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
    {
        // A flush on a missing instance does nothing, because the entry returns no result.
        if (auto* self = ClapPlugin::from (p))
            self->paramsFlush (in, out);
    },
};

//==============================================================================
const clap_plugin_state_t state {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream) -> bool
    {
        auto* self = ClapPlugin::from (p);
        // A null stream is refused, for save as for load.
        return self != nullptr && stream != nullptr && self->saveState (*stream);
    },
    [] (const clap_plugin_t* p, const clap_istream_t* stream) -> bool
    {
        auto* self = ClapPlugin::from (p);
        return self != nullptr && stream != nullptr && self->loadState (*stream);
    },
};

//==============================================================================
const clap_plugin_gui_t gui {
    [] (const clap_plugin_t*, const char* api, bool isFloating) -> bool
    {
        // Static and instance-free: only the platform's native API, embedded, is accepted.
        return GuiBridge::isApiSupported (api, isFloating);
    },
    [] (const clap_plugin_t*, const char** api, bool* isFloating) -> bool
    {
        // The preferred API is always the native one and never floating. The call fails only when
        // an out-pointer is null.
        if (api == nullptr || isFloating == nullptr)
            return false;
        *api = nativeWindowApi();
        *isFloating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool isFloating) -> bool
    {
        auto* bridge = guiOf (p);
        return bridge != nullptr && bridge->create (api, isFloating);
    },
    [] (const clap_plugin_t* p)
    {
        if (auto* bridge = guiOf (p))
            bridge->destroy();
    },
    [] (const clap_plugin_t* p, double scale) -> bool
    {
        auto* bridge = guiOf (p);
        return bridge != nullptr && bridge->setScale (scale);
    },
    [] (const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) -> bool
    {
        auto* bridge = guiOf (p);
        // Both out-pointers are checked, because getSize writes them on success.
        return bridge != nullptr && width != nullptr && height != nullptr && bridge->getSize (*width, *height);
    },
    [] (const clap_plugin_t* p) -> bool
    {
        auto* bridge = guiOf (p);
        return bridge != nullptr && bridge->exists();
    },
    [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) -> bool
    {
        auto* bridge = guiOf (p);
        return bridge != nullptr && hints != nullptr && bridge->getResizeHints (*hints);
    },
    [] (const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) -> bool
    {
        auto* bridge = guiOf (p);
        // adjustSize rewrites the proposed size in place, fitted to the design's proportions.
        return bridge != nullptr && width != nullptr && height != nullptr && bridge->adjustSize (*width, *height);
    },
    [] (const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) -> bool
    {
        auto* bridge = guiOf (p);
        return bridge != nullptr && bridge->setSize (width, height);
    },
    [] (const clap_plugin_t* p, const clap_window_t* window) -> bool
    {
        auto* bridge = guiOf (p);
        // setParent also accepts a window whose api is null.
        return bridge != nullptr && window != nullptr && bridge->setParent (*window);
    },
    // Floating windows are not offered, so there is nothing to stay above and no title to take.
    [] (const clap_plugin_t*, const clap_window_t*) -> bool { return false; },
    [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* p) -> bool
    {
        auto* bridge = guiOf (p);
        return bridge != nullptr && bridge->show();
    },
    [] (const clap_plugin_t* p) -> bool
    {
        auto* bridge = guiOf (p);
        return bridge != nullptr && bridge->hide();
    },
};

//==============================================================================
#if ! defined(_WIN32)
// Linux only: the host's loop services the framework's descriptors (or timers). On Windows the framework
// runs on the main thread's window messages, which the host pumps anyway.
const clap_plugin_timer_support_t timerSupport {
    [] (const clap_plugin_t* p, clap_id timerId)
    {
        // Timer ticks and descriptor events from the host are passed to the instance unchanged.
        if (auto* self = ClapPlugin::from (p))
            self->onTimer (timerId);
    },
};

const clap_plugin_posix_fd_support_t fdSupport {
    [] (const clap_plugin_t* p, int fd, std::uint32_t flags)
    {
        if (auto* self = ClapPlugin::from (p))
            self->onFd (fd, flags);
    },
};
#endif

const clap_plugin_latency_t latency {
    [] (const clap_plugin_t* p) -> std::uint32_t
    {
        auto* self = ClapPlugin::from (p);
        // No instance reports zero latency.
        return self != nullptr ? self->latency() : 0u;
    },
};

// Pairs an extension id with the static table returned for it.
struct ExtensionEntry
{
    const char* id;
    const void* table;
};

// The draft and final configurable-audio-ports ids share one table. Timer and descriptor support
// are listed only on non-Windows builds, so lookups for them return null on Windows.
const ExtensionEntry extensions[] = {
    { SVA_CLAP_EXT_AUDIO_PORTS, &audioPorts },
    { SVA_CLAP_EXT_CONFIGURABLE_AUDIO_PORTS, &configurableAudioPorts },
    { SVA_CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_DRAFT, &configurableAudioPorts },
    { SVA_CLAP_EXT_PARAMS, &params },
    { SVA_CLAP_EXT_STATE, &state },
    { SVA_CLAP_EXT_GUI, &gui },
#if ! defined(_WIN32)
    { SVA_CLAP_EXT_TIMER_SUPPORT, &timerSupport },
    { SVA_CLAP_EXT_POSIX_FD_SUPPORT, &fdSupport },
#endif
    { SVA_CLAP_EXT_LATENCY, &latency },
};

} // namespace

// Linear scan with strcmp, where the first matching id wins. A null id or an unknown id yields
// null, which the host reads as not supported.
const void* pluginExtension (const char* id)
{
    if (id == nullptr)
        return nullptr;

    for (const auto& entry : extensions)
        if (std::strcmp (entry.id, id) == 0)
            return entry.table;

    return nullptr;
}

} // namespace sva::clap
