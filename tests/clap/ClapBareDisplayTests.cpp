// The editor in our host on a private X server that runs no window manager, with Xlib's default error
// handler: any X protocol error the plug-in causes ends this process, as it ends a host that installs no
// handler of its own. This program therefore runs on its own, apart from the tests that tolerate X errors.
#include "tests/clap/ClapHostFixture.h"
#include "tests/clap/XDisplay.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <sstream>

namespace sva::test::clap
{
namespace
{

std::string describe (const std::vector<TopLevelWindow>& windows)
{
    std::ostringstream text;
    for (const auto& window : windows)
        text << " [0x" << std::hex << window.window << std::dec << " \"" << window.name << "\" " << window.width
             << "x" << window.height << "]";
    return text.str();
}

class EditorOnBareDisplay : public LoadedPlugin
{
protected:
    static void SetUpTestSuite()
    {
        // Xlib's own handler, whatever ran before: an X error is fatal from here on.
        XSetErrorHandler (nullptr);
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

    /** Lets the plug-in's posted work and the server settle, then lists what the screen shows. */
    std::vector<TopLevelWindow> screenAfterSettling()
    {
        host->pumpUntil ([] { return false; }, 150);
        return viewableTopLevelWindows (server->display);
    }

    static XvfbServer* server;
    const clap_plugin_gui_t* gui = nullptr;
};

XvfbServer* EditorOnBareDisplay::server = nullptr;

TEST_F (EditorOnBareDisplay, OnlyTheHostWindowIsOnScreenWhileTheEditorOpensAndClosesTenTimes)
{
    HostWindow window (server->display, 1600, 800, 0x0000ff);
    ASSERT_TRUE (window.isOpen());
    clap_window_t parent {};
    parent.api = "x11";
    parent.x11 = window.id();

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (gui->create (host->plugin, "x11", false));
        ASSERT_TRUE (gui->set_parent (host->plugin, &parent));
        ASSERT_TRUE (gui->show (host->plugin));
        ASSERT_TRUE (host->pumpUntil ([&]
        {
            const auto children = window.children();
            return children.size() == 1 && children[0].viewable;
        }, 3000)) << "the editor is not embedded in the host's window";

        const auto open = screenAfterSettling();
        ASSERT_EQ (open.size(), 1u) << "on screen with the editor open:" << describe (open);
        EXPECT_EQ (open[0].window, window.id()) << describe (open);

        gui->destroy (host->plugin);
        ASSERT_TRUE (host->pumpUntil ([&] { return window.children().empty(); }, 3000)) << "the editor's window stayed";

        const auto closed = screenAfterSettling();
        ASSERT_EQ (closed.size(), 1u) << "on screen after closing the editor:" << describe (closed);
        EXPECT_EQ (closed[0].window, window.id());
    }
}

TEST_F (EditorOnBareDisplay, AnEditorCreatedButNeverParentedPutsNothingOnScreen)
{
    ASSERT_TRUE (gui->create (host->plugin, "x11", false));
    const auto screen = screenAfterSettling();
    EXPECT_TRUE (screen.empty()) << "on screen before the editor has a parent:" << describe (screen);
    gui->destroy (host->plugin);
    EXPECT_TRUE (screenAfterSettling().empty());
}

} // namespace
} // namespace sva::test::clap
