// The DSO as a host first meets it: its one exported symbol, the entry, the factory and the descriptor.
#include "tests/clap/ClapHostFixture.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace sva::test::clap
{
namespace
{

TEST (ClapEntry, ExportsClapEntryAndNothingElse)
{
    // Compared as a whole set, so any further exported name fails the test as well as a missing
    // clap_entry.
    const auto names = exportedSymbols (SVA_CLAP_BINARY);
    EXPECT_EQ (names, std::set<std::string> { "clap_entry" });
}

TEST (ClapEntry, VersionInitDeinitAndFactoryLookup)
{
    std::string error;
    // Opened by hand rather than through ClapLibrary, so the test controls every init and deinit
    // call itself.
    auto* handle = openLibrary (SVA_CLAP_BINARY, error);
    ASSERT_NE (handle, nullptr) << error;
    const auto* entry = static_cast<const clap_plugin_entry_t*> (librarySymbol (handle, "clap_entry"));
    ASSERT_NE (entry, nullptr);

    // The entry's CLAP version must match exactly, field by field.
    EXPECT_EQ (entry->clap_version.major, 1u);
    EXPECT_EQ (entry->clap_version.minor, 2u);
    EXPECT_EQ (entry->clap_version.revision, 7u);

    // Repeated init before a deinit, and repeated deinit, are both allowed.
    EXPECT_TRUE (entry->init (SVA_CLAP_BINARY));
    // A second init must also succeed, not just be tolerated.
    EXPECT_TRUE (entry->init (SVA_CLAP_BINARY));

    const auto* factory = entry->get_factory (SVA_CLAP_PLUGIN_FACTORY_ID);
    EXPECT_NE (factory, nullptr);
    // Repeated lookups must return the same factory pointer.
    EXPECT_EQ (entry->get_factory (SVA_CLAP_PLUGIN_FACTORY_ID), factory);
    // Only the plain plugin-factory id resolves: a versioned factory id, another factory kind and
    // a null id all give nullptr.
    EXPECT_EQ (entry->get_factory ("clap.preset-discovery-factory"), nullptr);
    EXPECT_EQ (entry->get_factory ("clap.plugin-factory/2"), nullptr);
    EXPECT_EQ (entry->get_factory (nullptr), nullptr);

    entry->deinit();
    entry->deinit();
    entry->deinit(); // one more than there were inits

    // After more deinits than inits, the entry must still initialise again and hand out a working
    // factory.
    EXPECT_TRUE (entry->init (SVA_CLAP_BINARY));
    EXPECT_NE (entry->get_factory (SVA_CLAP_PLUGIN_FACTORY_ID), nullptr);
    entry->deinit();
    closeLibrary (handle);
}

TEST (ClapEntry, DescriptorOfTheOnePlugin)
{
    ClapLibrary library (SVA_CLAP_BINARY);
    ASSERT_TRUE (library.isLoaded()) << library.error;
    const auto& factory = *library.factory;

    ASSERT_EQ (factory.get_plugin_count (&factory), 1u);
    // Index 1 is past the single plugin and must give nullptr, not an invalid pointer.
    EXPECT_EQ (factory.get_plugin_descriptor (&factory, 1), nullptr);

    const auto* d = factory.get_plugin_descriptor (&factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, expectedPluginId);
    EXPECT_STREQ (d->name, "SollvaraV2");
    EXPECT_STREQ (d->vendor, "Morvane");
    EXPECT_STREQ (d->version, "2.0.3");
    EXPECT_STREQ (d->url, "https://www.morvane.com");
    // These three strings are only required to exist, not to have any particular content.
    ASSERT_NE (d->description, nullptr);
    ASSERT_NE (d->manual_url, nullptr);
    ASSERT_NE (d->support_url, nullptr);

    std::vector<std::string> features;
    // Stops at the array's null terminator and after at most 32 entries, so the loop ends even if
    // the terminator is missing.
    for (auto* const* f = d->features; f != nullptr && *f != nullptr && features.size() < 32; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "stereo" }));
}

TEST (ClapEntry, CreateRefusesUnknownIdsAndIncompatibleHosts)
{
    ClapLibrary library (SVA_CLAP_BINARY);
    ASSERT_TRUE (library.isLoaded()) << library.error;
    ClapTestHost host (*library.factory);
    const auto& factory = *library.factory;

    // An id that differs from expectedPluginId, an empty id and a null id are all refused, as is a
    // null host below.
    EXPECT_EQ (factory.create_plugin (&factory, &host.host, "com.morvane.sva"), nullptr);
    EXPECT_EQ (factory.create_plugin (&factory, &host.host, ""), nullptr);
    EXPECT_EQ (factory.create_plugin (&factory, &host.host, nullptr), nullptr);
    EXPECT_EQ (factory.create_plugin (&factory, nullptr, expectedPluginId), nullptr);

    clap_host_t developmentHost = host.host;
    // A host reporting major version 0 fails clap_version_is_compatible, so create_plugin must
    // refuse it even though the host is otherwise complete.
    developmentHost.clap_version = { 0, 19, 0 };
    EXPECT_EQ (factory.create_plugin (&factory, &developmentHost, expectedPluginId), nullptr);
}

TEST_F (LoadedPlugin, OffersItsExtensionsAndNoOthers)
{
    // The loop's extensions exist where the host must drive the framework's descriptors or timers (Linux);
    // on Windows the host's message pump does that unasked.
    const struct
    {
        const char* id;
        bool offered;
    } extensions[] = {
        { SVA_CLAP_EXT_AUDIO_PORTS, true },
        { SVA_CLAP_EXT_PARAMS, true },
        { SVA_CLAP_EXT_STATE, true },
        { SVA_CLAP_EXT_GUI, true },
        { SVA_CLAP_EXT_LATENCY, true },
        { SVA_CLAP_EXT_TIMER_SUPPORT, pluginLoopNeedsHostSupport },
        { SVA_CLAP_EXT_POSIX_FD_SUPPORT, pluginLoopNeedsHostSupport },
        { "clap.note-ports", false },
        { "clap.tail", false },
        { "clap.params/2", false },
        { "", false },
        { "clap.audio-ports-config", false },
    };
    for (const auto& extension : extensions)
        EXPECT_EQ (host->plugin->get_extension (host->plugin, extension.id) != nullptr, extension.offered)
            << extension.id;
    EXPECT_EQ (host->plugin->get_extension (host->plugin, nullptr), nullptr);

    const auto* latency = host->extension<clap_plugin_latency_t> (SVA_CLAP_EXT_LATENCY);
    // Latency is queried only after activation, and must be zero then.
    ASSERT_TRUE (host->activate());
    EXPECT_EQ (latency->get (host->plugin), 0u);
}

// Without creating an editor: the window API a host must use on this platform, and only that one.
TEST_F (LoadedPlugin, TheEditorEmbedsIntoThePlatformsOwnWindowsOnly)
{
#if defined(_WIN32)
    const std::string platformApi = "win32";
#else
    const std::string platformApi = "x11";
#endif
    const auto* gui = host->extension<clap_plugin_gui_t> (SVA_CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);

    for (const auto* api : { "x11", "win32", "cocoa", "wayland", "" })
    {
        // Only the native API may be supported, and only embedded; floating is refused for every
        // API.
        const bool native = platformApi == api;
        EXPECT_EQ (gui->is_api_supported (host->plugin, api, false), native) << api;
        EXPECT_FALSE (gui->is_api_supported (host->plugin, api, true)) << api << ", floating";
    }
    EXPECT_FALSE (gui->is_api_supported (host->plugin, nullptr, false));

    const char* preferred = nullptr;
    // Set to true first so the test sees get_preferred_api write false, rather than pass on an
    // unchanged value.
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (host->plugin, &preferred, &floating));
    ASSERT_NE (preferred, nullptr);
    EXPECT_EQ (std::string (preferred), platformApi);
    EXPECT_FALSE (floating);

    // A window of another system is refused before anything is made.
    const char* foreignApi = platformApi == "x11" ? "win32" : "x11";
    EXPECT_FALSE (gui->create (host->plugin, foreignApi, false));
    // The native API is also refused when floating is asked for.
    EXPECT_FALSE (gui->create (host->plugin, platformApi.c_str(), true));
}

} // namespace
} // namespace sva::test::clap
