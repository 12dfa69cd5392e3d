#pragma once

#include "plugin/editor/SVAEditor.h"
#include "plugin/editor/SettingsWindow.h"
#include "plugin/editor/VBlankStandIn.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace MVW { class PluginProcessor; }

/** The editor the processor hands to the host. It holds the editor surface, always laid out at 1140 by 246,
    and shows it scaled by the window's width: the host and the corner handle may resize the window, whose
    proportions stay 1140 to 246. Every resize the user makes stores the scale ("scaleFactor", width / 1140)
    in the editor-settings file that all four deliverables share (sizes the window only passes through are
    never stored, see resizeIsTheUsers), and every new window opens at the stored scale,
    or smaller where that scale would not fit the screen (then the stored scale stays as it was).

    The settings file is the framework's properties file "SVA.settings", common to all users (the user's own
    file when the machine-wide one cannot be written). Setting the environment variable named by
    settingsFolderVariable to a folder puts both files into that folder instead: the tests, benchmarks and
    the snapshot tool use it so that they never touch the machine-wide file. */
class WrappedSVAEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = SVAEditor::designWidth;
    static constexpr int designHeight = SVAEditor::designHeight;

    /** The corner handle resizes within this range of scales, and the stored scale stays within it; a stored
        scale outside it (or not a number) opens the window at scale 1.0. */
    static constexpr double minimumScale = 0.25;
    static constexpr double maximumScale = 4.0;

    static constexpr const char* scaleKey = "scaleFactor";
    static constexpr const char* settingsFolderVariable = "SVA_EDITOR_SETTINGS_DIR";

    explicit WrappedSVAEditor (MVW::PluginProcessor& processor);
    ~WrappedSVAEditor() override;

    /** Makes every processor of the process hand out this editor from createEditor. The plug-in's entry
        point calls it before it creates a processor; so do programs that build a processor themselves and
        open its editor. Any thread. */
    static void registerAsProcessorsEditor();

    void resized() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    /** The options the settings file is opened with. */
    static juce::PropertiesFile::Options settingsOptions();

    /** The scale to open at for a stored value: the value itself when usable, else 1.0. */
    static double usableScale (double stored);

    /** Room a window needs around the editor inside a screen's work area: a title bar above it and the
        frame around it (the standalone's own, or the host's). */
    static constexpr int reservedWidth = 32;
    static constexpr int reservedHeight = 64;

    /** The scale to open at on a screen with the given work area: the usable stored scale, reduced so that
        the window with its title bar and frame fits the work area; never below minimumScale. An empty work
        area (no screen known) reduces nothing. */
    static double fittedScale (double stored, juce::Rectangle<int> workArea);

    /** The work area of the screen a new editor window opens on: the one that holds the mouse pointer (the
        user has just asked for the window there), else the main one. */
    static juce::Rectangle<int> openingWorkArea();

    /** Where a new window learns the work area it must fit into: openingWorkArea, unless replaced (checks
        of the stored scale alone give an empty area, which fits nothing). Message thread only. */
    static inline std::function<juce::Rectangle<int>()> workAreaSource = [] { return openingWorkArea(); };

    /** Whether a resize happening now is the user's (the size to keep) and not one the window passes through
        while it opens, is fitted to a screen by a window manager or host, or closes: a mouse button is held
        (the user drags the window's frame or the host's handle) and the window has stood for
        settleTimeMs since it was built. Drags of the editor's own corner handle count always. Replaceable
        for tests that have no pointer to hold; message thread only. */
    static bool pointerHeldAfterSettling (const WrappedSVAEditor& editor);
    static inline std::function<bool (const WrappedSVAEditor&)> resizeIsTheUsers = &pointerHeldAfterSettling;

    static constexpr juce::uint32 settleTimeMs = 1000;

    /** Whether settleTimeMs have passed since the window was built. */
    bool hasSettled() const noexcept { return juce::Time::getMillisecondCounter() - builtAt >= settleTimeMs; }

    /** The corner handle, which tells the window while the user drags it. */
    class CornerHandle : public juce::ResizableCornerComponent
    {
    public:
        CornerHandle (WrappedSVAEditor& owner, juce::ComponentBoundsConstrainer* constrainer)
            : juce::ResizableCornerComponent (&owner, constrainer), window (owner) {}

        void mouseDown (const juce::MouseEvent& e) override { window.cornerDragged = true; juce::ResizableCornerComponent::mouseDown (e); }
        void mouseUp (const juce::MouseEvent& e) override { juce::ResizableCornerComponent::mouseUp (e); window.cornerDragged = false; }

    private:
        WrappedSVAEditor& window;
    };

    SVAEditor svaEditor;
    SettingsWindow settingsWindow;
    juce::ApplicationProperties appProperties;

    /** Keeps this window and the ones it opens painted where the display gives no vertical blank (Wine). */
    VBlankStandIn vblankStandIn { *this };

private:
    /** The settings object, or nullptr when this window found a settings file it must not read. */
    juce::PropertiesFile* openSettings();

    bool settingsUsable = false;

    // The width the window opened at when it had to be made smaller than the stored scale to fit the
    // screen: that size is not stored, so a larger screen opens the window at the user's scale again.
    int widthNotToStore = -1;
    bool opening = false;
    bool cornerDragged = false;
    const juce::uint32 builtAt = juce::Time::getMillisecondCounter();
    std::unique_ptr<CornerHandle> cornerHandle;

    void storeScale();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedSVAEditor)
};
