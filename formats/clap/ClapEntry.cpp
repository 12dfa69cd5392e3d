// The DSO's one exported symbol, clap_entry, and the plug-in factory behind it.
#include "formats/clap/ClapAbi.h"
#include "formats/clap/ClapIdentity.h"
#include "formats/clap/ClapPlugin.h"

#include <cstring>
#include <mutex>

namespace sva::clap
{
namespace
{

const char* const features[] = { "audio-effect", "stereo", nullptr };

const clap_plugin_descriptor_t descriptor {
    CLAP_VERSION_1_2_7,
    pluginId,
    pluginName,
    pluginVendor,
    pluginUrl,
    "",
    "",
    pluginVersion,
    pluginDescription,
    features,
};

// init/deinit may be called several times (a host and a wrapper inside it can both load us); only the
// outermost pair counts.
std::mutex entryLock;
int entryInitCount = 0;

bool entryInit (const char*)
{
    const std::lock_guard<std::mutex> lock (entryLock);
    ++entryInitCount;
    return true;
}

void entryDeinit()
{
    const std::lock_guard<std::mutex> lock (entryLock);
    if (entryInitCount > 0)
        --entryInitCount;
}

uint32_t factoryPluginCount (const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* factoryDescriptor (const clap_plugin_factory_t*, uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

const clap_plugin_t* factoryCreate (const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
{
    if (host == nullptr || id == nullptr || std::strcmp (id, pluginId) != 0
        || ! clap_version_is_compatible (host->clap_version))
        return nullptr;

    // No host call and no framework work here: that waits for the plug-in's init on the main thread.
    return ClapPlugin::create (*host, descriptor);
}

const clap_plugin_factory_t factory { factoryPluginCount, factoryDescriptor, factoryCreate };

const void* entryGetFactory (const char* factoryId)
{
    if (factoryId != nullptr && std::strcmp (factoryId, SVA_CLAP_PLUGIN_FACTORY_ID) == 0)
        return &factory;

    return nullptr;
}

} // namespace
} // namespace sva::clap

// A C-linkage data symbol, the only one the library exports: with default visibility in the Linux DSO
// (everything else is hidden), as the one dllexport of the Windows DLL (the linker then exports nothing
// it was not told to).
#if defined(_WIN32)
 #define SVA_CLAP_EXPORT __declspec (dllexport)
#else
 #define SVA_CLAP_EXPORT __attribute__ ((visibility ("default")))
#endif

extern "C" SVA_CLAP_EXPORT const clap_plugin_entry_t clap_entry;

const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_1_2_7,
    sva::clap::entryInit,
    sva::clap::entryDeinit,
    sva::clap::entryGetFactory,
};
