// The editor window: its settings file, the scale it opens at, the proportions it keeps, and the scale it
// stores on every resize the user makes (and on no other).
#include "tests/editor/EditorFixture.h"
#include "plugin/editor/DialogPlacement.h"
#include "tests/support/TestEnvironment.h"

using sva::test::EditorFixture;
using sva::test::MessageThread;

namespace
{
    double storedScale (WrappedSVAEditor& window)
    {
        auto* settings = window.appProperties.getCommonSettings (true);
        return settings != nullptr ? settings->getDoubleValue (WrappedSVAEditor::scaleKey, -1.0) : -1.0;
    }

    /** What the corner handle does when the mouse drags it by (dx, dy). */
    void dragCorner (WrappedSVAEditor& window, int dx, int dy)
    {
        juce::ResizableCornerComponent* corner = nullptr;
        for (auto* child : window.getChildren())
            if (auto* c = dynamic_cast<juce::ResizableCornerComponent*> (child))
                corner = c;
        ASSERT_NE (corner, nullptr) << "the window has no corner handle";

        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> start (9.0f, 9.0f);
        const auto event = [&] (juce::Point<float> at)
        {
            return juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     corner, corner, now, start, now, 1, false);
        };

        juce::Component& handle = *corner;
        handle.mouseDown (event (start));
        handle.mouseDrag (event (start + juce::Point<float> ((float) dx, (float) dy)));
        handle.mouseUp (event (start + juce::Point<float> ((float) dx, (float) dy)));
    }
} // namespace

TEST_F (EditorFixture, TheSettingsFileIsOpenedWithTheSharedOptions)
{
    const auto options = WrappedSVAEditor::settingsOptions();
    EXPECT_EQ (options.applicationName, "SVA");
    EXPECT_EQ (options.filenameSuffix, "settings");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_TRUE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);

    // Here the folder is the test's own; without the variable it is the system's.
    EXPECT_EQ (options.getDefaultFile(), settingsFile());
    sva::test::unsetEnvironment (WrappedSVAEditor::settingsFolderVariable);
    const auto systemOptions = WrappedSVAEditor::settingsOptions();
    EXPECT_TRUE (systemOptions.folderName.isEmpty());
   #if JUCE_LINUX
    EXPECT_EQ (systemOptions.getDefaultFile().getFullPathName(), "/var/.SVA/SVA.settings");
   #endif
}

TEST_F (EditorFixture, WithoutASettingsFileTheWindowOpensAtDesignSizeAndStoresOne)
{
    ASSERT_FALSE (settingsFile().exists());
    auto& window = openWindow();

    EXPECT_EQ (window.getWidth(), 1140);
    EXPECT_EQ (window.getHeight(), 246);
    EXPECT_EQ (storedScale (window), 1.0);
    EXPECT_TRUE (window.svaEditor.getTransform().isIdentity());
    EXPECT_EQ (window.svaEditor.getBounds(), juce::Rectangle<int> (0, 0, 1140, 246));
    EXPECT_TRUE (window.isResizable());
    EXPECT_FALSE (window.settingsWindow.isVisible());
    EXPECT_FALSE (window.settingsWindow.isOnDesktop()) << "a window nobody shows must own no native window";

    // Written when the window closes (or 3 s after the change).
    closeWindow();
    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_EQ (scaleOnDisk().getDoubleValue(), 1.0);
}

TEST_F (EditorFixture, TheWindowOpensAtTheStoredScale)
{
    struct Case { const char* stored; int width, height; double storedAgain; };
    const Case cases[] = {
        { "0.5", 570, 123, 0.5 },
        { "0.75", 855, 184, 0.75 },   // 184.5 truncated
        { "2", 2280, 492, 2.0 },
        { "1.25", 1425, 307, 1.25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        storeScaleText (c.stored);
        auto& window = openWindow();

        EXPECT_EQ (window.getWidth(), c.width);
        EXPECT_EQ (window.getHeight(), c.height);
        EXPECT_NEAR (storedScale (window), c.storedAgain, 1.0e-6);

        // The surface keeps its design size and is drawn through the scale.
        const auto scaled = window.svaEditor.getTransform();
        EXPECT_NEAR (scaled.mat00, c.storedAgain, 1.0e-6);
        EXPECT_NEAR (scaled.mat11, c.storedAgain, 1.0e-6);
        EXPECT_EQ (window.svaEditor.getBounds(), juce::Rectangle<int> (0, 0, 1140, 246));
        EXPECT_EQ (window.getLocalArea (&window.svaEditor, window.svaEditor.getLocalBounds()).getWidth(), c.width);
        closeWindow();
    }
}

TEST_F (EditorFixture, UnusableStoredScalesOpenAtDesignSize)
{
    for (const char* stored : { "0", "-1", "-0.5", "abc", "", "nan", "inf", "0.1", "0.2499", "4.01", "1e300", "100" })
    {
        SCOPED_TRACE (stored);
        storeScaleText (stored);
        auto& window = openWindow();

        EXPECT_EQ (window.getWidth(), 1140);
        EXPECT_EQ (window.getHeight(), 246);
        EXPECT_FALSE (window.svaEditor.getTransform().isSingularity());
        EXPECT_EQ (storedScale (window), 1.0) << "the mended scale replaces the bad one";
        closeWindow();
        EXPECT_EQ (scaleOnDisk().getDoubleValue(), 1.0);
    }

    // The limits themselves are usable.
    EXPECT_EQ (WrappedSVAEditor::usableScale (0.25), 0.25);
    EXPECT_EQ (WrappedSVAEditor::usableScale (4.0), 4.0);
}

TEST_F (EditorFixture, DraggingTheCornerToTwiceTheWidthStoresTwo)
{
    auto& window = openWindow();
    dragCorner (window, 1140, 246);

    EXPECT_EQ (window.getWidth(), 2280);
    EXPECT_EQ (window.getHeight(), 492);
    EXPECT_EQ (storedScale (window), 2.0);
    EXPECT_EQ (window.svaEditor.getTransform(), juce::AffineTransform::scale (2.0f));

    // The surface is drawn at twice its design size.
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getWidth(), 2280);
    const auto knob = window.getLocalArea (window.svaEditor.knobs[0], window.svaEditor.knobs[0]->getLocalBounds());
    EXPECT_EQ (knob, juce::Rectangle<int> (450, 96, 200, 200));

    closeWindow();
    EXPECT_EQ (scaleOnDisk().getDoubleValue(), 2.0);

    // The next window opens at that size.
    auto& reopened = openWindow();
    EXPECT_EQ (reopened.getWidth(), 2280);
}

TEST_F (EditorFixture, ACornerDragKeepsTheProportions)
{
    auto& window = openWindow();
    dragCorner (window, 570, 0);

    EXPECT_EQ (window.getWidth(), 1710);
    EXPECT_NEAR (window.getHeight(), 1710.0 * 246.0 / 1140.0, 1.0);
    EXPECT_NEAR (storedScale (window), 1.5, 1.0e-6);
}

TEST_F (EditorFixture, SizesTheWindowOnlyPassesThroughAreNeverStored)
{
    storeScaleText ("0.5");

    // Resizes that nobody's pointer makes: a window manager fitting the window while it opens, a host
    // squeezing it while it closes. The window is drawn at each size; the user's 0.5 stays.
    for (const int width : { 305, 1140, 2280 })
    {
        SCOPED_TRACE (width);
        auto& window = openWindow();
        window.setSize (width, width * 246 / 1140);
        EXPECT_NEAR (window.svaEditor.getTransform().mat00, width / 1140.0, 1.0e-6);
        EXPECT_EQ (storedScale (window), 0.5);
        closeWindow();
        EXPECT_EQ (scaleOnDisk().getDoubleValue(), 0.5);
    }

    // Even with a button held (a double-click that opened the window), a window that has just been built
    // is not yet the user's to resize.
    auto& window = openWindow();
    EXPECT_FALSE (window.hasSettled());
    EXPECT_FALSE (WrappedSVAEditor::resizeIsTheUsers (window));
    closeWindow();

    // The corner handle is the user's at once.
    auto& resized = openWindow();
    dragCorner (resized, 570, 0);
    EXPECT_EQ (storedScale (resized), 1.0);
    closeWindow();
    EXPECT_EQ (scaleOnDisk().getDoubleValue(), 1.0);
}

TEST_F (EditorFixture, AHostForcingOtherProportionsScalesByTheWidthAlone)
{
    const sva::test::UserResizes userDragsTheHostsFrame;
    auto& window = openWindow();
    window.setSize (912, 400);

    EXPECT_NEAR (storedScale (window), 0.8, 1.0e-6);
    EXPECT_NEAR (window.svaEditor.getTransform().mat00, 0.8, 1.0e-6);
    EXPECT_NEAR (window.svaEditor.getTransform().mat11, 0.8, 1.0e-6);
}

TEST_F (EditorFixture, TheCornerStopsAtTheScalesAWindowCanOpenAt)
{
    auto& window = openWindow();
    dragCorner (window, 10000, 0);
    EXPECT_EQ (window.getWidth(), 4560);
    EXPECT_NEAR (storedScale (window), 4.0, 1.0e-6);

    dragCorner (window, -4400, -950);
    EXPECT_EQ (window.getWidth(), 285);
    EXPECT_NEAR (storedScale (window), 0.25, 1.0e-6);

    closeWindow();
    EXPECT_EQ (openWindow().getWidth(), 285); // what was stored is what the next window opens at
}

TEST_F (EditorFixture, AHostForcingASizeBeyondTheLimitsStoresTheNearestUsableScale)
{
    const sva::test::UserResizes userDragsTheHostsFrame;
    const struct { int width; double stored; int reopenedWidth; } table[] = {
        { 114, 0.25, 285 },
        { 5700, 4.0, 4560 },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.width);
        auto& window = openWindow();
        window.setSize (row.width, row.width * 246 / 1140);

        EXPECT_NEAR (window.svaEditor.getTransform().mat00, row.width / 1140.0, 1.0e-6); // drawn at the forced size
        EXPECT_NEAR (storedScale (window), row.stored, 1.0e-6);

        closeWindow();
        EXPECT_EQ (openWindow().getWidth(), row.reopenedWidth);
        closeWindow();
    }
}

TEST_F (EditorFixture, AWindowSqueezedToNothingStoresNothingAndKeepsItsTransform)
{
    storeScaleText ("0.5");
    auto& window = openWindow();
    window.setSize (0, 0);

    EXPECT_EQ (storedScale (window), 0.5);
    EXPECT_FALSE (window.svaEditor.getTransform().isSingularity());
}

TEST_F (EditorFixture, TwoWindowsKeepTheirOwnCopiesAndTheLastSavedWins)
{
    const sva::test::UserResizes userDragsTheHostsFrame;
    auto& first = openWindow();
    auto second = std::unique_ptr<juce::AudioProcessorEditor> (processor->createEditor());
    auto* secondWindow = dynamic_cast<WrappedSVAEditor*> (second.get());
    ASSERT_NE (secondWindow, nullptr);

    first.setSize (570, 123);
    secondWindow->setSize (1710, 369);
    EXPECT_EQ (storedScale (first), 0.5);
    EXPECT_EQ (storedScale (*secondWindow), 1.5);

    closeWindow();
    EXPECT_EQ (scaleOnDisk().getDoubleValue(), 0.5);
    second.reset();
    EXPECT_EQ (scaleOnDisk().getDoubleValue(), 1.5);
}

TEST_F (EditorFixture, ThePendingScaleIsWrittenAfterThreeSeconds)
{
    const sva::test::UserResizes userDragsTheHostsFrame;
    auto& window = openWindow();
    window.setSize (1425, 307);
    EXPECT_NE (scaleOnDisk().getDoubleValue(), 1.25) << "not yet written";
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return scaleOnDisk().getDoubleValue() == 1.25; }, 6000));
}

TEST (EditorWindowOnScreen, AStoredScaleIsReducedToFitTheScreensWorkArea)
{
    // The window (the editor and the room for a title bar and frame) must lie inside the work area; a
    // stored scale that fits is taken as it is.
    struct Case { double stored; int areaWidth, areaHeight; double expected; };
    const Case cases[] = {
        { 1.0, 1920, 1040, 1.0 },
        { 2.0, 1920, 1040, (1920.0 - WrappedSVAEditor::reservedWidth) / 1140.0 },   // 2288 pixels on a 1920 screen
        { 4.0, 1920, 1040, (1920.0 - WrappedSVAEditor::reservedWidth) / 1140.0 },
        { 4.0, 3840, 2100, (3840.0 - WrappedSVAEditor::reservedWidth) / 1140.0 },
        { 4.0, 7680, 4300, 4.0 },
        { 2.0, 2560, 1400, 2.0 },
        { 1.0, 1024, 700, (1024.0 - WrappedSVAEditor::reservedWidth) / 1140.0 },
        { 3.0, 3000, 600, (600.0 - 64.0) / 246.0 },       // a wide, low screen: the height limits
        { 1.0, 200, 100, WrappedSVAEditor::minimumScale }, // nothing fits: the smallest window still opens
        { 0.0, 1920, 1040, 1.0 },                          // an unusable stored value opens at 1.0
        { 2.0, 0, 0, 2.0 },                                // no screen known: nothing to fit to
    };

    for (const auto& c : cases)
    {
        const juce::Rectangle<int> area (0, 0, c.areaWidth, c.areaHeight);
        const auto scale = WrappedSVAEditor::fittedScale (c.stored, area);
        EXPECT_DOUBLE_EQ (scale, c.expected) << c.stored << " on " << area.toString();

        if (! area.isEmpty() && c.expected > WrappedSVAEditor::minimumScale)
        {
            const juce::Rectangle<int> window (0, 0, (int) (scale * 1140) + WrappedSVAEditor::reservedWidth,
                                               (int) (scale * 246) + WrappedSVAEditor::reservedHeight);
            EXPECT_TRUE (area.contains (window)) << c.stored << " on " << area.toString();
        }
    }
}

TEST (EditorWindowOnScreen, AWindowIsMovedBackIntoTheWorkAreaWithItsTitleBarFirst)
{
    const juce::Rectangle<int> area (0, 30, 1920, 1010);
    struct Case { juce::Rectangle<int> window, expected; };
    const Case cases[] = {
        { { 100, 100, 800, 200 }, { 100, 100, 800, 200 } },
        { { -181, 40, 2288, 520 }, { 0, 40, 2288, 520 } },      // wider than the screen: left edge and title bar
        { { 1500, 900, 800, 200 }, { 1120, 840, 800, 200 } },
        { { 10, -50, 800, 200 }, { 10, 30, 800, 200 } },         // above the work area: below the task bar
        { { 10, 20, 800, 2000 }, { 10, 30, 800, 2000 } },        // taller: the top stays reachable
    };

    for (const auto& c : cases)
        EXPECT_EQ (DialogPlacement::keptReachable (c.window, area), c.expected) << c.window.toString();

    // A dialog over an editor near the screen's edge stays on the screen.
    EXPECT_EQ (DialogPlacement::centredOver ({ 1800, 900, 100, 100 }, 400, 300, area), juce::Rectangle<int> (1520, 740, 400, 300));
    EXPECT_EQ (DialogPlacement::centredOver ({ 500, 500, 200, 100 }, 100, 50, area), juce::Rectangle<int> (550, 525, 100, 50));
}
