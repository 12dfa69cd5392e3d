// The editor's hidden settings pages and windows, seen from the state tree and the desktop: opening an
// editor writes the brightness once and makes no desktop window; while it is open, out-of-range values of
// the four mirrored properties are written back clamped; once it is closed, nothing answers any more.
#include "tests/editor/EditorFixture.h"

namespace sva::test
{
namespace
{

/** Counts the writes of one property of the state tree. */
struct WriteCounter : juce::ValueTree::Listener
{
    WriteCounter (juce::ValueTree& treeToWatch, const juce::Identifier& propertyToCount)
        : tree (treeToWatch), property (propertyToCount)
    {
        tree.addListener (this);
    }

    ~WriteCounter() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& changed) override
    {
        if (changed == property)
            ++writes;
    }

    juce::ValueTree& tree;
    juce::Identifier property;
    int writes = 0;
};

struct MirroredProperty
{
    const char* name;
    juce::Identifier id;
    double written, clamped;
};

void PrintTo (const MirroredProperty& row, std::ostream* out) { *out << row.name; }

class HiddenSettings : public EditorFixture, public ::testing::WithParamInterface<MirroredProperty>
{
};

TEST_F (EditorFixture, OpeningTheEditorWritesTheBrightnessOnceAndPutsNoWindowOnTheDesktop)
{
    const auto desktopWindows = juce::Desktop::getInstance().getNumComponents();
    WriteCounter brightnessWrites (state(), BRIGHTNESS_SCREEN_LED);

    auto& window = openWindow();
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows)
        << "building the editor put a window on the desktop";
    EXPECT_FALSE (window.settingsWindow.isOnDesktop());
    EXPECT_FALSE (window.svaEditor.settingsWindow->isOnDesktop());
    EXPECT_EQ (window.settingsWindow.getPeer(), nullptr);
    EXPECT_EQ (window.svaEditor.settingsWindow->getPeer(), nullptr);

    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return static_cast<double> (state().getProperty (BRIGHTNESS_SCREEN_LED)) == 10.0; }, 2000));
    MessageThread::pumpFor (50);
    EXPECT_EQ (brightnessWrites.writes, 1);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows);

    // A second editor writes it again only if it changed in between.
    closeWindow();
    state().setProperty (BRIGHTNESS_SCREEN_LED, 0.5, nullptr);
    openWindow();
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return static_cast<double> (state().getProperty (BRIGHTNESS_SCREEN_LED)) == 10.0; }, 2000));
    MessageThread::pumpFor (50);
    EXPECT_EQ (brightnessWrites.writes, 3); // ours to 0.5, then the new editor's 10
}

TEST_P (HiddenSettings, AnOutOfRangeValueIsWrittenBackClampedWhileTheEditorIsOpenAndOnlyThen)
{
    const auto& row = GetParam();
    openWindow();
    MessageThread::pumpFor (50);

    // Inside the range first, so that the page's slider moves off the limit it will be clamped to.
    state().setProperty (row.id, 5.0, nullptr);
    MessageThread::pumpFor (50);
    EXPECT_DOUBLE_EQ (static_cast<double> (state().getProperty (row.id)), 5.0);

    state().setProperty (row.id, row.written, nullptr);
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return static_cast<double> (state().getProperty (row.id)) == row.clamped; }, 2000))
        << "still " << state().getProperty (row.id).toString();

    closeWindow();
    state().setProperty (row.id, 5.0, nullptr);
    state().setProperty (row.id, row.written, nullptr);
    MessageThread::pumpFor (100);
    EXPECT_DOUBLE_EQ (static_cast<double> (state().getProperty (row.id)), row.written) << "a closed editor still answers";
}

INSTANTIATE_TEST_SUITE_P (MirroredProperties, HiddenSettings,
                          ::testing::Values (MirroredProperty { "BrightnessAbove", BRIGHTNESS_SCREEN_LED, 200.0, 10.0 },
                                             MirroredProperty { "LimitFpsAbove", LIMIT_FPS, 60.0, 10.0 },
                                             MirroredProperty { "PluginSizeBelow", PLUGIN_SIZE, -2.0, 0.0 },
                                             MirroredProperty { "KnobResolutionAbove", juce::Identifier ("KnobResolution"), 12.5, 10.0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace sva::test
