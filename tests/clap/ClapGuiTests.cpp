// The editor embedded in a window of our host, on a private X server of this test process.
#include "tests/clap/ClapDisplayFixture.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace sva::test::clap
{
namespace
{

/** The editor's stored scale, as the editor-settings file holds it (1.0 when there is none). */
double storedEditorScale()
{
    // If HOME is unset, the home candidate becomes "/.SVA/SVA.settings", which the loop simply
    // skips when absent.
    const std::string home = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    const char* redirected = std::getenv ("SVA_EDITOR_SETTINGS_DIR");
    std::vector<std::string> candidates;
    // The candidates are tried in order: the redirected directory if one is set, then /var/.SVA,
    // then the home directory. The first file containing the key decides.
    if (redirected != nullptr && *redirected != 0)
        candidates.push_back (std::string (redirected) + "/SVA.settings");
    candidates.push_back ("/var/.SVA/SVA.settings");
    candidates.push_back (home + "/.SVA/SVA.settings");

    for (const auto& path : candidates)
    {
        std::ifstream file (path);
        if (! file)
            continue;
        std::stringstream text;
        text << file.rdbuf();
        const auto content = text.str();
        const std::string key = "name=\"scaleFactor\" val=\"";
        const auto at = content.find (key);
        if (at != std::string::npos)
        {
            // atof reads the digits after the opening quote and stops at the closing one. For
            // example, val="1.5" gives 1.5. An unparseable value gives 0, which falls back to 1.0.
            const auto scale = std::atof (content.c_str() + at + key.size());
            return scale > 0.0 ? scale : 1.0;
        }
    }
    return 1.0;
}

// Painted pixels are told apart from the host window by this colour.
constexpr std::uint32_t hostBackground = 0x0000ff;

class EmbeddedEditor : public PluginWithDisplay
{
protected:
    // X errors are tolerated here, unlike the bare-display program, which ends on the first one.
    static void SetUpTestSuite() { startServer (true); }

    bool childIs (HostWindow& window, int width, int height, bool viewable, int timeoutMs = 3000)
    {
        // Polls through the host's loop until exactly one child has the given size and visibility,
        // or the timeout passes.
        return host->pumpUntil ([&]
        {
            const auto children = window.children();
            return children.size() == 1 && children[0].width == width && children[0].height == height
                   && children[0].viewable == viewable;
        }, timeoutMs);
    }
};

TEST_F (EmbeddedEditor, OffersEmbeddedX11Only)
{
    EXPECT_TRUE (gui->is_api_supported (host->plugin, "x11", false));
    EXPECT_FALSE (gui->is_api_supported (host->plugin, "x11", true));
    EXPECT_FALSE (gui->is_api_supported (host->plugin, "wayland", false));
    EXPECT_FALSE (gui->is_api_supported (host->plugin, nullptr, false));

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (host->plugin, &api, &floating));
    EXPECT_STREQ (api, "x11");
    EXPECT_FALSE (floating);

    // Floating windows and a foreign API are refused at create. Before create, get_size must also
    // fail.
    EXPECT_FALSE (gui->create (host->plugin, "x11", true));
    EXPECT_FALSE (gui->create (host->plugin, "win32", false));

    uint32_t width = 0, height = 0;
    EXPECT_FALSE (gui->get_size (host->plugin, &width, &height)) << "a size before the editor exists";
}

TEST_F (EmbeddedEditor, CreatedParentedShownResizedScaledHiddenAndDestroyed)
{
    const auto scale = storedEditorScale();
    // Truncated: a stored scale of 1.5 gives 1710 by 369.
    const auto designWidth = (int) (1140 * scale);
    const auto designHeight = (int) (246 * scale);

    ASSERT_TRUE (gui->create (host->plugin, "x11", false));
    // Host scale 1.0, so only the stored scale sets the expected size.
    EXPECT_TRUE (gui->set_scale (host->plugin, 1.0));

    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->get_size (host->plugin, &width, &height));
    EXPECT_EQ ((int) width, designWidth);
    EXPECT_EQ ((int) height, designHeight);

    EXPECT_TRUE (gui->can_resize (host->plugin));
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (gui->get_resize_hints (host->plugin, &hints));
    EXPECT_TRUE (hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
    EXPECT_EQ (hints.aspect_ratio_width, 1140u);
    EXPECT_EQ (hints.aspect_ratio_height, 246u);

    HostWindow window (server->display, 2400, 1200, hostBackground);
    ASSERT_TRUE (window.isOpen());
    clap_window_t parent {};
    parent.api = "x11";
    parent.x11 = window.id();
    ASSERT_TRUE (gui->set_parent (host->plugin, &parent));
    ASSERT_TRUE (gui->show (host->plugin));

    ASSERT_TRUE (childIs (window, designWidth, designHeight, true)) << "the editor is not embedded at its size";

    // The editor paints itself only through the message loop our host runs.
    const auto child = window.children().at (0).window;
    EXPECT_TRUE (host->pumpUntil ([&]
    {
        const auto colour = window.pixel (child, designWidth / 2, designHeight / 2);
        // The centre pixel must be non-negative, and neither the host's colour nor zero, to count
        // as painted.
        return colour >= 0 && colour != (long) hostBackground && colour != 0;
    }, 3000)) << "nothing was painted into the window";

    // Resizing by the host: first fitted to the design's proportions, then applied.
    std::uint32_t proposedWidth = 2280, proposedHeight = 2000;
    ASSERT_TRUE (gui->adjust_size (host->plugin, &proposedWidth, &proposedHeight));
    EXPECT_EQ (proposedWidth, 2280u);
    EXPECT_EQ (proposedHeight, 492u);
    ASSERT_TRUE (gui->set_size (host->plugin, proposedWidth, proposedHeight));
    ASSERT_TRUE (gui->get_size (host->plugin, &width, &height));
    EXPECT_EQ (width, 2280u);
    EXPECT_EQ (height, 492u);
    EXPECT_TRUE (childIs (window, 2280, 492, true));

    ASSERT_TRUE (gui->set_size (host->plugin, (std::uint32_t) designWidth, (std::uint32_t) designHeight));
    EXPECT_TRUE (childIs (window, designWidth, designHeight, true));

    // The host's scale enlarges the editor and the plug-in asks the host for the room.
    const auto requestsBefore = host->resizeRequests.load();
    ASSERT_TRUE (gui->set_scale (host->plugin, 2.0));
    ASSERT_TRUE (gui->get_size (host->plugin, &width, &height));
    EXPECT_EQ ((int) width, designWidth * 2);
    EXPECT_EQ ((int) height, designHeight * 2);
    EXPECT_GT (host->resizeRequests.load(), requestsBefore);
    EXPECT_EQ ((int) host->requestedWidth.load(), designWidth * 2);
    EXPECT_EQ ((int) host->requestedHeight.load(), designHeight * 2);
    EXPECT_TRUE (childIs (window, designWidth * 2, designHeight * 2, true));
    ASSERT_TRUE (gui->set_scale (host->plugin, 1.0));
    EXPECT_TRUE (childIs (window, designWidth, designHeight, true));
    // A zero or NaN scale is refused. The editor keeps scale 1.0, as the checks after hide show.
    EXPECT_FALSE (gui->set_scale (host->plugin, 0.0));
    EXPECT_FALSE (gui->set_scale (host->plugin, std::nan ("")));

    ASSERT_TRUE (gui->hide (host->plugin));
    // Hiding keeps the child and its size and only makes it unviewable.
    EXPECT_TRUE (childIs (window, designWidth, designHeight, false));
    ASSERT_TRUE (gui->show (host->plugin));
    EXPECT_TRUE (childIs (window, designWidth, designHeight, true));

    gui->destroy (host->plugin);
    EXPECT_TRUE (host->pumpUntil ([&] { return window.children().empty(); }, 3000)) << "the editor's window stayed";
    // Once destroyed, the editor has no size again, just as before the first create.
    EXPECT_FALSE (gui->get_size (host->plugin, &width, &height));

    // And again: a host may open the editor any number of times.
    ASSERT_TRUE (gui->create (host->plugin, "x11", false));
    ASSERT_TRUE (gui->set_parent (host->plugin, &parent));
    ASSERT_TRUE (gui->show (host->plugin));
    EXPECT_TRUE (childIs (window, designWidth, designHeight, true));
    gui->destroy (host->plugin);
    EXPECT_TRUE (host->pumpUntil ([&] { return window.children().empty(); }, 3000));
}

TEST_F (EmbeddedEditor, ProposedSizesAreFittedToTheDesignProportions)
{
    ASSERT_TRUE (gui->create (host->plugin, "x11", false));

    struct Row { std::uint32_t w, h, fittedW, fittedH; };
    // 2000 by 2000 fits as 2000 × 246 / 1140 = 431.6, truncated to 431. 100 by 100 is raised to a
    // quarter (285 by 61) and 100000 by 100000 is capped at eight times the design size.
    const Row rows[] = {
        { 1140, 246, 1140, 246 },
        { 1140, 1000, 1140, 246 },  // too tall: the width decides
        { 5000, 246, 1140, 246 },   // too wide: the height decides
        { 2000, 2000, 2000, 431 },
        { 100, 100, 285, 61 },      // below a quarter of the design size
        { 100000, 100000, 9120, 1968 }, // above eight times
    };

    for (const auto& row : rows)
    {
        auto w = row.w, h = row.h;
        ASSERT_TRUE (gui->adjust_size (host->plugin, &w, &h));
        EXPECT_EQ (w, row.fittedW) << row.w << "x" << row.h;
        EXPECT_EQ (h, row.fittedH) << row.w << "x" << row.h;
    }

    // A zero width is refused outright instead of being fitted.
    EXPECT_FALSE (gui->set_size (host->plugin, 0, 100));
    gui->destroy (host->plugin);
}

TEST_F (EmbeddedEditor, DestroyingThePluginWithItsEditorOpenCleansUp)
{
    HostWindow window (server->display, 1600, 800, hostBackground);
    ASSERT_TRUE (window.isOpen());
    ASSERT_TRUE (gui->create (host->plugin, "x11", false));
    clap_window_t parent {};
    parent.api = "x11";
    parent.x11 = window.id();
    ASSERT_TRUE (gui->set_parent (host->plugin, &parent));
    ASSERT_TRUE (gui->show (host->plugin));
    ASSERT_TRUE (host->pumpUntil ([&] { return window.children().size() == 1; }, 3000));

    // Destroying the plugin while its editor is shown must unregister every descriptor from the
    // host and remove the child window, with no pumping in between.
    host->destroyPlugin();
    EXPECT_TRUE (host->fds.empty());
    EXPECT_TRUE (window.children().empty());
}

} // namespace
} // namespace sva::test::clap
