#pragma once

#include "tests/clap/ClapTestHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace sva::test::clap
{

// Written out here rather than taken from the wrapper: a change of the plug-in's id must fail a test.
inline constexpr const char* expectedPluginId = "com.morvane.sva2";

/** The built .clap, loaded, with one initialised instance in our host. */
class LoadedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = std::make_unique<ClapLibrary> (SVA_CLAP_BINARY);
        ASSERT_TRUE (library->isLoaded()) << library->error;
        host = std::make_unique<ClapTestHost> (*library->factory, hostFeatures());
        ASSERT_TRUE (host->createPlugin (expectedPluginId));
    }

    void TearDown() override
    {
        if (host != nullptr)
        {
            host->destroyPlugin();
            EXPECT_EQ (host->wrongThreadCalls.load(), 0) << "the plug-in called the host from the wrong thread";
        }
        host.reset();
        library.reset();
    }

    virtual HostFeatures hostFeatures() const { return {}; }

    const clap_plugin_params_t* params() const { return host->extension<clap_plugin_params_t> (SVA_CLAP_EXT_PARAMS); }

    double valueOf (clap_id id) const
    {
        double value = -12345.0;
        EXPECT_TRUE (params()->get_value (host->plugin, id, &value)) << "id " << id;
        return value;
    }

    /** Parameter changes through flush, as a host does while the plug-in is deactivated. */
    void setWithFlush (clap_id id, double value)
    {
        InputEvents in;
        in.addParamValue (id, value);
        OutputEvents out;
        params()->flush (host->plugin, in.list(), out.list());
    }

    std::unique_ptr<ClapLibrary> library;
    std::unique_ptr<ClapTestHost> host;
};

} // namespace sva::test::clap
