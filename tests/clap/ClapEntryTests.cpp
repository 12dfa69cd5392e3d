// The DSO as a host first meets it: its one exported symbol, the entry, the factory and the descriptor.
#include "tests/clap/ClapHostFixture.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace sva::test::clap
{
namespace
{

std::set<std::string> exportedSymbols (const std::string& path)
{
    std::set<std::string> names;
    const auto command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char line[1024];
        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            std::string text (line);
            while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            const auto lastSpace = text.rfind (' ');
            if (lastSpace != std::string::npos)
                names.insert (text.substr (lastSpace + 1));
        }
        pclose (pipe);
    }
    return names;
}

TEST (ClapEntry, ExportsClapEntryAndNothingElse)
{
    const auto names = exportedSymbols (SVA_CLAP_BINARY);
    EXPECT_EQ (names, std::set<std::string> { "clap_entry" });
}

TEST (ClapEntry, VersionInitDeinitAndFactoryLookup)
{
    auto* handle = dlopen (SVA_CLAP_BINARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    const auto* entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
    ASSERT_NE (entry, nullptr);

    EXPECT_EQ (entry->clap_version.major, 1u);
    EXPECT_EQ (entry->clap_version.minor, 2u);
    EXPECT_EQ (entry->clap_version.revision, 7u);

    // Repeated init before a deinit, and repeated deinit, are both allowed.
    EXPECT_TRUE (entry->init (SVA_CLAP_BINARY));
    EXPECT_TRUE (entry->init (SVA_CLAP_BINARY));

    const auto* factory = entry->get_factory (SVA_CLAP_PLUGIN_FACTORY_ID);
    EXPECT_NE (factory, nullptr);
    EXPECT_EQ (entry->get_factory (SVA_CLAP_PLUGIN_FACTORY_ID), factory);
    EXPECT_EQ (entry->get_factory ("clap.preset-discovery-factory"), nullptr);
    EXPECT_EQ (entry->get_factory ("clap.plugin-factory/2"), nullptr);
    EXPECT_EQ (entry->get_factory (nullptr), nullptr);

    entry->deinit();
    entry->deinit();
    entry->deinit(); // one more than there were inits

    EXPECT_TRUE (entry->init (SVA_CLAP_BINARY));
    EXPECT_NE (entry->get_factory (SVA_CLAP_PLUGIN_FACTORY_ID), nullptr);
    entry->deinit();
    dlclose (handle);
}

TEST (ClapEntry, DescriptorOfTheOnePlugin)
{
    ClapLibrary library (SVA_CLAP_BINARY);
    ASSERT_TRUE (library.isLoaded()) << library.error;
    const auto& factory = *library.factory;

    ASSERT_EQ (factory.get_plugin_count (&factory), 1u);
    EXPECT_EQ (factory.get_plugin_descriptor (&factory, 1), nullptr);

    const auto* d = factory.get_plugin_descriptor (&factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, expectedPluginId);
    EXPECT_STREQ (d->name, "SollvaraV2");
    EXPECT_STREQ (d->vendor, "Morvane");
    EXPECT_STREQ (d->version, "2.0.3");
    EXPECT_STREQ (d->url, "https://www.morvane.com");
    ASSERT_NE (d->description, nullptr);
    ASSERT_NE (d->manual_url, nullptr);
    ASSERT_NE (d->support_url, nullptr);

    std::vector<std::string> features;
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

    EXPECT_EQ (factory.create_plugin (&factory, &host.host, "com.morvane.sva"), nullptr);
    EXPECT_EQ (factory.create_plugin (&factory, &host.host, ""), nullptr);
    EXPECT_EQ (factory.create_plugin (&factory, &host.host, nullptr), nullptr);
    EXPECT_EQ (factory.create_plugin (&factory, nullptr, expectedPluginId), nullptr);

    clap_host_t developmentHost = host.host;
    developmentHost.clap_version = { 0, 19, 0 };
    EXPECT_EQ (factory.create_plugin (&factory, &developmentHost, expectedPluginId), nullptr);
}

TEST_F (LoadedPlugin, OffersItsExtensionsAndNoOthers)
{
    const char* offered[] = { SVA_CLAP_EXT_AUDIO_PORTS, SVA_CLAP_EXT_PARAMS, SVA_CLAP_EXT_STATE, SVA_CLAP_EXT_GUI,
                              SVA_CLAP_EXT_TIMER_SUPPORT, SVA_CLAP_EXT_POSIX_FD_SUPPORT, SVA_CLAP_EXT_LATENCY };
    for (const auto* id : offered)
        EXPECT_NE (host->plugin->get_extension (host->plugin, id), nullptr) << id;

    for (const auto* id : { "clap.note-ports", "clap.tail", "clap.params/2", "", "clap.audio-ports-config" })
        EXPECT_EQ (host->plugin->get_extension (host->plugin, id), nullptr) << id;
    EXPECT_EQ (host->plugin->get_extension (host->plugin, nullptr), nullptr);

    const auto* latency = host->extension<clap_plugin_latency_t> (SVA_CLAP_EXT_LATENCY);
    ASSERT_TRUE (host->activate());
    EXPECT_EQ (latency->get (host->plugin), 0u);
}

} // namespace
} // namespace sva::test::clap
