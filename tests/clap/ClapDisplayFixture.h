#pragma once

#include "tests/clap/ClapHostFixture.h"
#include "tests/clap/XDisplay.h"

#include <cstdlib>

namespace sva::test::clap
{

/** The built .clap loaded in our host, with a private X server (one per test suite) for its editor. */
class PluginWithDisplay : public LoadedPlugin
{
protected:
    /** Call from SetUpTestSuite. With `tolerateErrors`, X errors are ignored as a toolkit's handler does;
        without, Xlib's default handler ends the process on the first one. */
    static void startServer (bool tolerateErrors)
    {
        if (tolerateErrors)
            tolerateXErrors();
        else
            useXlibDefaultErrorHandler();

        server = new XvfbServer();
        if (server->isRunning())
            setenv ("DISPLAY", server->display.c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE (server->isRunning()) << server->error;
        LoadedPlugin::SetUp();
        gui = host->extension<clap_plugin_gui_t> (SVA_CLAP_EXT_GUI);
        ASSERT_NE (gui, nullptr);
    }

    static inline XvfbServer* server = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
};

} // namespace sva::test::clap
