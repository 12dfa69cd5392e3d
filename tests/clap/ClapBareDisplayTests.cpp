// The editor in our host on a private X server that runs no window manager, with Xlib's default error
// handler: any X protocol error the plug-in causes ends this process, as it ends a host that installs no
// handler of its own. This program therefore runs on its own, apart from the tests that tolerate X errors.
#include "tests/clap/ClapDisplayFixture.h"

#include <string>
#include <vector>

namespace sva::test::clap
{
namespace
{

/** A host's window as plain hosts make it, and which window-manager names the server then knows. */
struct BareHost
{
    const char* label;
    HostWindow::Kind kind;
    std::vector<const char*> known;   // names the host's window made
    std::vector<const char*> missing; // names nobody has made
};

const BareHost bareHosts[] = {
    { "NoNameAtAll", HostWindow::Kind::plainXlib, {},
      { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE" } },
    // The host asked for the close request: the framework finds WM_PROTOCOLS but must not take that to
    // mean the rest exist.
    { "OnlyTheCloseRequest", HostWindow::Kind::closeRequestOnly, { "WM_PROTOCOLS", "WM_DELETE_WINDOW" },
      { "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE_HIDDEN" } },
};

class EditorOnBareDisplay : public PluginWithDisplay, public ::testing::WithParamInterface<BareHost>
{
protected:
    static void SetUpTestSuite() { startServer (false); }

    /** Lets the plug-in's posted work and the server settle, then lists what the screen shows. */
    std::vector<TopLevelWindow> screenAfterSettling()
    {
        host->pumpUntil ([] { return false; }, 150);
        return viewableTopLevelWindows (server->display);
    }
};

TEST_P (EditorOnBareDisplay, OnlyTheHostWindowIsOnScreenWhileTheEditorOpensAndClosesTenTimes)
{
    // A plain host's window on a server where no window manager has run: only the names the host's window
    // made exist until the plug-in makes the rest. (CTest runs each test in a process, and so on a server, of
    // its own.)
    HostWindow window (server->display, 1600, 800, 0x0000ff, GetParam().kind);
    ASSERT_TRUE (window.isOpen());
    for (const auto* name : GetParam().known)
        ASSERT_TRUE (serverKnowsAtom (server->display, name)) << name << " is missing: the host did not make it";
    for (const auto* name : GetParam().missing)
        ASSERT_FALSE (serverKnowsAtom (server->display, name)) << name << " exists: the server is not bare";
    const auto hostPosition = window.positionOnRoot();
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

        // Reopened, the editor sits where it sat: at the top left of the host's window, which stays put.
        const auto embedded = window.children();
        ASSERT_EQ (embedded.size(), 1u);
        EXPECT_EQ (embedded[0].x, 0);
        EXPECT_EQ (embedded[0].y, 0);
        EXPECT_EQ (window.positionOnRoot(), hostPosition);

        const auto open = screenAfterSettling();
        ASSERT_EQ (open.size(), 1u) << "on screen with the editor open:" << describeWindows (open);
        EXPECT_EQ (open[0].window, window.id()) << describeWindows (open);

        gui->destroy (host->plugin);
        ASSERT_TRUE (host->pumpUntil ([&] { return window.children().empty(); }, 3000)) << "the editor's window stayed";

        const auto closed = screenAfterSettling();
        ASSERT_EQ (closed.size(), 1u) << "on screen after closing the editor:" << describeWindows (closed);
        EXPECT_EQ (closed[0].window, window.id());
    }
}

TEST_P (EditorOnBareDisplay, AnEditorCreatedButNeverParentedPutsNothingOnScreen)
{
    ASSERT_TRUE (gui->create (host->plugin, "x11", false));
    const auto screen = screenAfterSettling();
    EXPECT_TRUE (screen.empty()) << "on screen before the editor has a parent:" << describeWindows (screen);
    gui->destroy (host->plugin);
    EXPECT_TRUE (screenAfterSettling().empty());
}

INSTANTIATE_TEST_SUITE_P (HostWindows, EditorOnBareDisplay, ::testing::ValuesIn (bareHosts),
                          [] (const auto& info) { return std::string (info.param.label); });

} // namespace
} // namespace sva::test::clap
