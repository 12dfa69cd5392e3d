// The editor embedded in a Win32 window of our host (under Wine, on the test run's virtual X server).
#include "tests/clap/ClapHostFixture.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>

namespace sva::test::clap
{
namespace
{

/** A top-level window of the host, the parent a Windows host hands to set_parent. */
class HostWindow
{
public:
    // Registers a class that uses the default window procedure, then creates and shows a 2400 by
    // 1200 top-level window without activating it. Creation failure is not reported here, so
    // callers must check handle() for null before use.
    HostWindow()
    {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof (windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = className;
        RegisterClassExW (&windowClass); // fails harmlessly when a previous test registered it

        // WS_CLIPCHILDREN keeps the host window from painting over the area of the editor's child
        // window.
        window = CreateWindowExW (0, className, L"SollvaraV2 test host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                  0, 0, 2400, 1200, nullptr, nullptr, windowClass.hInstance, nullptr);
        if (window != nullptr)
            ShowWindow (window, SW_SHOWNOACTIVATE);
    }

    ~HostWindow()
    {
        if (window != nullptr)
            DestroyWindow (window);
    }

    HWND handle() const { return window; }
    // GW_CHILD gives the child at the top of the Z order, or null when there is none. HostWindow
    // creates no child itself, so any child found here was made by the plug-in.
    HWND child() const { return window != nullptr ? GetWindow (window, GW_CHILD) : nullptr; }

private:
    static constexpr const wchar_t* className = L"SvaClapTestHostWindow";
    HWND window = nullptr;
};

// Set-up fails when the plug-in offers no GUI extension, so each test can call gui without a null
// check.
class Win32Editor : public LoadedPlugin
{
protected:
    void SetUp() override
    {
        LoadedPlugin::SetUp();
        gui = host->extension<clap_plugin_gui_t> (SVA_CLAP_EXT_GUI);
        ASSERT_NE (gui, nullptr);
    }

    const clap_plugin_gui_t* gui = nullptr;
};

TEST_F (Win32Editor, CreatedParentedShownHiddenAndDestroyedInAHostWindow)
{
    HostWindow window;
    ASSERT_NE (window.handle(), nullptr);

    // The last argument asks for an embedded editor rather than a floating one, which is what
    // set_parent below requires.
    ASSERT_TRUE (gui->create (host->plugin, "win32", false));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->get_size (host->plugin, &width, &height));
    // The design's proportions of 1140 to 246, at whatever scale the editor settings hold.
    EXPECT_GT (width, 0u);
    // The ratio is checked by cross-multiplying, with one pixel of height (1140) as the tolerance.
    // For example, 1710 x 369 gives 1710*246 = 420660 and 369*1140 = 420660, so the difference is
    // 0.
    EXPECT_LE (std::abs ((int) (width * 246) - (int) (height * 1140)), 1140) << width << " x " << height;

    clap_window_t parent {};
    parent.api = "win32";
    parent.win32 = nullptr;
    // Both refusals come before the valid call, so they are tested while the editor has no parent
    // yet.
    EXPECT_FALSE (gui->set_parent (host->plugin, &parent)) << "no window to parent to";
    parent.api = "x11";
    parent.win32 = window.handle();
    EXPECT_FALSE (gui->set_parent (host->plugin, &parent)) << "a window of another system";

    parent.api = "win32";
    ASSERT_TRUE (gui->set_parent (host->plugin, &parent));
    ASSERT_TRUE (gui->show (host->plugin));

    // The loop polls while the host pumps its loop, for up to 5000 ms. The child's client area
    // must equal the size that get_size reported exactly.
    ASSERT_TRUE (host->pumpUntil ([&]
    {
        RECT bounds {};
        const auto child = window.child();
        return child != nullptr && IsWindowVisible (child) && GetClientRect (child, &bounds)
               && bounds.right - bounds.left == (LONG) width && bounds.bottom - bounds.top == (LONG) height;
    }, 5000)) << "the editor is not a visible child window of the host's window at its size";

    ASSERT_TRUE (gui->hide (host->plugin));
    EXPECT_TRUE (host->pumpUntil ([&] { return window.child() != nullptr && ! IsWindowVisible (window.child()); },
                                  3000));

    gui->destroy (host->plugin);
    EXPECT_TRUE (host->pumpUntil ([&] { return window.child() == nullptr; }, 3000)) << "the editor's window stayed";
    // The editor's size must no longer be available once destroy has returned and its window is
    // gone.
    EXPECT_FALSE (gui->get_size (host->plugin, &width, &height)) << "a size after the editor is gone";
}

} // namespace
} // namespace sva::test::clap
