// The editor surface built on a real processor: layout, stacking, the searching banner and the enabled
// state, the preset bar, the bypass picture, the style, mouse drags and the state tree's reactions.
#include "tests/editor/EditorFixture.h"
#include "plugin/presets/PresetManager.h"

#include <cmath>
#include <thread>

using sva::test::EditorFixture;
using sva::test::MessageThread;
using sva::test::markPresetBar;
using sva::test::presetBarIsTheMarkedOne;

namespace
{
    struct Expected { const char* id; int x, y, width, height; };

    // Returns true only when every knob matches both the enabled flag and the alpha; the tolerance
    // is one 8-bit step, so a requested 0.5 that is kept as 128/255 (about 0.502) still counts as
    // 0.5. An empty knob list returns true.
    bool allKnobsAre (const SVAEditor& editor, bool enabled, float alpha)
    {
        // A component keeps its alpha in 8 bits.
        for (auto* knob : editor.knobs)
            if (knob->isEnabled() != enabled || std::abs (knob->getAlpha() - alpha) > 1.0f / 255.0f)
                return false;
        return true;
    }

    // Checks the whole surface against one of two looks. Enabled means the knobs and the screen
    // picture are at alpha 1; disabled means they are at 0.5. The bypass buttons and the menu
    // button are exempt from parts of this rule. EXPECT rather than ASSERT is used, so every
    // mismatching part is reported in one run.
    void expectControls (const SVAEditor& editor, bool enabled)
    {
        const float alpha = enabled ? 1.0f : 0.5f;
        EXPECT_TRUE (allKnobsAre (editor, enabled, alpha));
        for (auto* button : editor.buttons)
        {
            EXPECT_EQ (button->isEnabled(), enabled);
            EXPECT_EQ (button->getAlpha(), 1.0f) << "the bypass button is never dimmed";
        }
        EXPECT_EQ (editor.presetPanel->isEnabled(), enabled);
        EXPECT_EQ (editor.screenPicture->isEnabled(), enabled);
        EXPECT_NEAR (editor.screenPicture->getAlpha(), alpha, 1.0f / 255.0f);
        EXPECT_EQ (editor.background->isEnabled(), enabled);
        EXPECT_TRUE (editor.menuButton->isEnabled()) << "the menu stays reachable";
    }
} // namespace

// Compares each child against fixed rectangles in the editor's own coordinates, so a change to the
// layout table must be mirrored here.
TEST_F (EditorFixture, EveryPartSitsWhereTheLayoutTablePutsIt)
{
    auto& editor = openEditor();
    // The editor is opened on its own, outside the scaling window, so all the expected rectangles
    // below are in the 1140 by 246 design space; any other size stops the test here.
    ASSERT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1140, 246));

    EXPECT_EQ (editor.background->getBounds(), juce::Rectangle<int> (0, 38, 1140, 208));
    EXPECT_EQ (editor.presetPanel->getBounds(), juce::Rectangle<int> (80, 0, 1060, 38));
    EXPECT_EQ (editor.menuButton->getBounds(), juce::Rectangle<int> (15, 4, 42, 30));
    EXPECT_EQ (editor.screenPicture->getBounds(), juce::Rectangle<int> (673, 77, 250, 130));
    EXPECT_EQ (editor.searchingLabel->getBounds(), juce::Rectangle<int> (0, 38, 1140, 80));
    EXPECT_EQ (editor.settingsWindow->getBounds(), juce::Rectangle<int> (100, 100, 400, 300));
    EXPECT_FALSE (editor.settingsWindow->isVisible());
    EXPECT_FALSE (editor.settingsWindow->isOnDesktop()) << "a window nobody shows must own no native window";

    // Entry i is the knob at index i in editor.knobs: the top row holds ids 2, 4 and 6, and the
    // row below holds 1, 3 and 5, each offset to sit between the ones above.
    const Expected knobs[] = {
        { "2", 225, 48, 100, 100 }, { "4", 380, 48, 100, 100 }, { "6", 535, 48, 100, 100 },
        { "1", 145, 138, 100, 100 }, { "3", 302, 138, 100, 100 }, { "5", 459, 138, 100, 100 },
    };
    // Both sizes are asserted before the loop, because the loop indexes six entries of each
    // container.
    ASSERT_EQ (editor.knobs.size(), 6);
    ASSERT_EQ (editor.sliderAttachments.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto& k = knobs[i];
        EXPECT_EQ (editor.knobs[i]->getBounds(), juce::Rectangle<int> (k.x, k.y, k.width, k.height)) << k.id;
        EXPECT_EQ (editor.knobs[i]->paramNode.getProperty ("id").toString(), k.id);
        EXPECT_EQ (editor.knobs[i]->slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (editor.knobs[i]->slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (&editor.knobs[i]->slider.getLookAndFeel(), &editor.sliderLookAndFeel);
        EXPECT_NE (editor.sliderAttachments[i], nullptr);
    }

    ASSERT_EQ (editor.buttons.size(), 1);
    EXPECT_EQ (editor.buttons[0]->getBounds(), juce::Rectangle<int> (90, 68, 60, 60));
    EXPECT_TRUE (editor.buttons[0]->getClickingTogglesState());
    EXPECT_EQ (editor.menuButton->getName(), "MenuButton");
}

// Child index 0 is the backmost, so the expected list runs from the preset bar at the back to the
// tooltip window in front.
TEST_F (EditorFixture, ChildrenAreStackedFromPresetBarToMenuButton)
{
    auto& editor = openEditor();

    juce::Array<juce::Component*> expected { editor.presetPanel.get(), editor.background.get() };
    for (auto* knob : editor.knobs)
        expected.add (knob);
    for (auto* button : editor.buttons)
        expected.add (button);
    expected.add (editor.screenPicture.get());
    expected.add (editor.linkDisplay.get());
    expected.add (editor.searchingLabel.get());
    expected.add (editor.menuButton.get());
    expected.add (editor.tooltipWindow.get());   // hidden until a hint shows, then in front of all

    // The count is asserted first so that the index-by-index comparison cannot read past either
    // list.
    ASSERT_EQ (editor.getNumChildComponents(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (editor.getChildComponent (i), expected[i]) << "child " << i;

    // A rebuilt preset bar comes in front (below the hints alone); it overlaps nothing, and it is enabled
    // whatever the others are.
    ASSERT_FALSE (editor.knobs[0]->isEnabled());
    // Rebuilding swaps in a new preset panel object. The checks that follow confirm that it is
    // enabled, that it sits second from the front and that it keeps the same bounds, while the
    // tooltip window remains frontmost.
    editor.rebuildPresetPanel();
    EXPECT_TRUE (editor.presetPanel->isEnabled());
    EXPECT_EQ (editor.getChildComponent (editor.getNumChildComponents() - 2), editor.presetPanel.get());
    EXPECT_EQ (editor.getChildComponent (editor.getNumChildComponents() - 1), editor.tooltipWindow.get());
    EXPECT_EQ (editor.presetPanel->getBounds(), juce::Rectangle<int> (80, 0, 1060, 38));
}

TEST_F (EditorFixture, GreyedPresetButtonsSayWhyOnHoverThroughHintsOwnedByTheEditor)
{
    auto& editor = openEditor();
    ASSERT_NE (editor.tooltipWindow, nullptr);
    EXPECT_EQ (editor.tooltipWindow->getParentComponent(), &editor) << "the hints must go with the editor";

    // Searches only the preset panel's direct children for a text button with that caption and
    // returns nullptr if there is none. It is called afresh each time, so no button pointer is
    // kept across a change that might rebuild the bar.
    const auto buttonNamed = [&editor] (const juce::String& text) -> juce::TextButton*
    {
        for (auto* child : editor.presetPanel->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    };

    // No unit yet: the whole bar is greyed, and each button says why.
    ASSERT_FALSE (editor.presetPanel->isEnabled());
    // Before any unit is bound, each of the four buttons must be disabled and must carry the
    // no-unit hint.
    for (const auto* text : { "Save", "<", ">", "Delete" })
    {
        auto* button = buttonNamed (text);
        ASSERT_NE (button, nullptr) << text;
        EXPECT_FALSE (button->isEnabled()) << text;
        EXPECT_EQ (button->getTooltip(), juce::String (Gui::PresetPanel::noUnitHint)) << text;
    }

    // A unit bound: the bar works and needs no word, but Delete waits for a chosen preset and says so.
    bindTo ("127.0.0.1");
    ASSERT_TRUE (editor.presetPanel->isEnabled());
    EXPECT_TRUE (buttonNamed ("Save")->isEnabled());
    EXPECT_TRUE (buttonNamed ("Save")->getTooltip().isEmpty());
    EXPECT_FALSE (buttonNamed ("Delete")->isEnabled());
    EXPECT_EQ (buttonNamed ("Delete")->getTooltip(), juce::String (Gui::PresetPanel::noPresetHint));

    // A preset chosen: Delete works.
    ASSERT_TRUE (processor->presetManager->savePreset ("Hall"));
    // Stepping forward selects the saved preset. The 50 ms pump lets the selection reach the
    // preset manager and the Delete button's state before they are read.
    buttonNamed (">")->triggerClick();
    MessageThread::pumpFor (50);
    ASSERT_EQ (processor->presetManager->getCurrentPreset(), "Hall");
    EXPECT_TRUE (buttonNamed ("Delete")->isEnabled());
    EXPECT_TRUE (buttonNamed ("Delete")->getTooltip().isEmpty());
}

TEST_F (EditorFixture, WhileSearchingTheBannerShowsAndTheControlsAreDimmed)
{
    // The fixture must start in the searching state; otherwise the banner and dimming checks below
    // would test nothing.
    ASSERT_TRUE (static_cast<bool> (state().getProperty (DEVICE_FINDER_SEARCHING)));
    auto& editor = openEditor();

    ASSERT_NE (editor.searchingLabel, nullptr);
    EXPECT_TRUE (editor.searchingLabel->isVisible());
    EXPECT_EQ (editor.searchingLabel->getName(), "searching");
    EXPECT_EQ (editor.searchingLabel->getText(), juce::String (juce::CharPointer_UTF8 ("Searching for device\xe2\x80\xa6")));
    // This confirms that the text ends in the single character U+2026 and not in separate bytes
    // from a mis-decoded string.
    EXPECT_EQ (editor.searchingLabel->getText().getLastCharacter(), (juce::juce_wchar) 0x2026);
    EXPECT_EQ (editor.searchingLabel->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (editor.searchingLabel->getFont().getHeight(), 64.0f);
    EXPECT_EQ (editor.searchingLabel->findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
    // Both flags start as true, so the test passes only if the call overwrites them. Because the
    // label ignores clicks for itself and for its children, a point such as (275, 60), which lies
    // inside both the banner (y 38 to 118) and the first knob (225..325, 48..148), resolves to
    // that knob's slider.
    bool childClicks = true, ownClicks = true;
    editor.searchingLabel->getInterceptsMouseClicks (ownClicks, childClicks);
    EXPECT_FALSE (ownClicks);
    EXPECT_FALSE (childClicks);

    expectControls (editor, false);

    // The banner lets clicks through to the knob below it.
    EXPECT_EQ (editor.getComponentAt (275, 60), &editor.knobs[0]->slider);
}

TEST_F (EditorFixture, OnceAUnitIsBoundAndTheSearchEndedEverythingIsEnabled)
{
    auto& editor = openEditor();

    // An address alone is not enough; controls stay disabled while the search flag is still set.
    state().setProperty (DEVICE_IP, "10.77.3.9", nullptr);
    EXPECT_TRUE (editor.searchingLabel->isVisible()) << "still searching";
    expectControls (editor, false);

    state().setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
    EXPECT_FALSE (editor.searchingLabel->isVisible());
    EXPECT_TRUE (allKnobsAre (editor, true, 0.5f)) << "usable, but nothing shows that the unit hears them yet";

    // Only once reports arrive do the knobs go from 0.5 to full alpha; ending the search merely
    // enabled them.
    reportsArrive();
    expectControls (editor, true);

    // Searching again dims them once more.
    state().setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    EXPECT_TRUE (editor.searchingLabel->isVisible());
    expectControls (editor, false);
}

TEST_F (EditorFixture, AnEditorOpenedOnABoundUnitStartsEnabled)
{
    bindLive ("10.77.3.9");
    auto& editor = openEditor();
    EXPECT_FALSE (editor.searchingLabel->isVisible());
    expectControls (editor, true);
}

TEST_F (EditorFixture, BlankAddressCountsAsNoneAndRebuildsThePresetBar)
{
    // Binding a live unit first makes the controls fully enabled, so the whitespace address below
    // is seen to undo that.
    bindLive ("10.77.3.9");
    auto& editor = openEditor();
    expectControls (editor, true);

    // Tags the current bar so that presetBarIsTheMarkedOne can tell whether the next change
    // replaced it.
    markPresetBar (editor);
    // An address made only of spaces and a tab counts as no address: the bar is rebuilt and the
    // controls are disabled.
    state().setProperty (DEVICE_IP, "  \t ", nullptr);
    EXPECT_FALSE (presetBarIsTheMarkedOne (editor)) << "the preset bar is rebuilt";
    EXPECT_EQ (editor.presetPanel->getBounds(), juce::Rectangle<int> (80, 0, 1060, 38));
    expectControls (editor, false);

    // A cleared address rebuilds it again; a change of the search flag alone does not.
    const auto* secondBar = editor.presetPanel.get();
    // Comparing pointers detects a rebuild: a new panel object means a different address.
    state().setProperty (DEVICE_IP, "", nullptr);
    EXPECT_NE (editor.presetPanel.get(), secondBar);
    const auto* thirdBar = editor.presetPanel.get();
    state().setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    state().setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
    EXPECT_EQ (editor.presetPanel.get(), thirdBar);
    expectControls (editor, false);
}

TEST_F (EditorFixture, AChangeFromAnotherThreadIsAppliedOnTheMessageThread)
{
    auto& editor = openEditor();
    state().setProperty (DEVICE_IP, "10.77.3.9", nullptr);
    reportsArrive();

    // The tree is written off the message thread (as a host's state callback may); the editor's reaction
    // must wait for the message thread.
    std::thread writer ([this] { state().setProperty (DEVICE_FINDER_SEARCHING, false, nullptr); });
    // Joining guarantees the write has finished, so the banner still being visible afterwards
    // shows that the reaction was queued rather than run on the writer thread.
    writer.join();

    EXPECT_TRUE (editor.searchingLabel->isVisible()) << "reacted on the writing thread";
    // Pumps messages for up to 2000 ms until the queued reaction hides the banner.
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return ! editor.searchingLabel->isVisible(); }, 2000));
    expectControls (editor, true);
}

TEST_F (EditorFixture, AReactionPostedToAClosedEditorIsDropped)
{
    openEditor();
    state().setProperty (DEVICE_IP, "10.77.3.9", nullptr);
    reportsArrive();

    // Posted while the editor exists, delivered after it has gone: nothing may reach the deleted editor
    // (the sanitizer builds catch a use after free; here the processor's tree must still be usable).
    std::thread writer ([this] { state().setProperty (DEVICE_FINDER_SEARCHING, false, nullptr); });
    writer.join();

    // Closing before pumping makes the reaction posted by the writer arrive only after the editor
    // has been destroyed; the 50 ms pump then delivers it.
    closeWindow();
    MessageThread::pumpFor (50);

    // A new editor on the same processor works as usual.
    auto& editor = openEditor();
    // A fresh editor reads the current tree (address bound, search ended) and must start fully
    // enabled.
    expectControls (editor, true);
}

TEST_F (EditorFixture, OnlyALostHeartbeatWouldBeReported)
{
    auto& editor = openEditor();
    bindTo ("10.77.3.9");

    // Neither a failed bind nor a restored stream shows anything (the heartbeat case opens a desktop window
    // and is tested under the virtual display).
    state().setProperty (UDP_CONNECTION_REASON, "Invalid IP or Port / bind failed", nullptr);
    state().setProperty (UDP_CONNECTED, false, nullptr);
    state().setProperty (UDP_CONNECTION_REASON, "Receiving data", nullptr);
    state().setProperty (UDP_CONNECTED, true, nullptr);
    MessageThread::pumpFor (20);
    // The state changes above must open neither the info window nor any entry in the editor's
    // window list.
    EXPECT_EQ (editor.infoWindow, nullptr);
    EXPECT_EQ (editor.windows.numOpen(), 0);
}

TEST_F (EditorFixture, TheBypassPictureFollowsTheParameter)
{
    bindTo ("10.77.3.9");
    auto& editor = openEditor();
    auto& bypass = *editor.buttons[0];

    // A reference button with the same pictures, in a known state.
    juce::ImageButton reference;
    // The reference uses buttonImage for the normal and hover states and buttonDownImage for the
    // down state, mirroring the bypass button. Its snapshots in each toggle state are therefore
    // the pictures the bypass must match.
    reference.setImages (true, true, true, *editor.buttonImage, 1.0f, {}, *editor.buttonImage, 1.0f, {},
                         *editor.buttonDownImage, 1.0f, {});
    reference.setClickingTogglesState (true);
    reference.setBounds (bypass.getBounds());

    // The comma operator sets the toggle state before the snapshot is taken, so each picture
    // belongs to the state named beside it.
    const auto upPicture = (reference.setToggleState (false, juce::dontSendNotification), sva::test::snapshotOf (reference));
    const auto downPicture = (reference.setToggleState (true, juce::dontSendNotification), sva::test::snapshotOf (reference));
    // If the two pictures were equal, every later picture comparison would pass whatever state the
    // button was in.
    ASSERT_FALSE (sva::test::samePixels (upPicture, downPicture));

    ASSERT_TRUE (bypass.isEnabled());
    EXPECT_FALSE (bypass.getToggleState());
    EXPECT_TRUE (sva::test::samePixels (sva::test::snapshotOf (bypass), upPicture));

    // Host automation flips the picture without a click.
    setParameter ("0", 1.0f);
    // Setting parameter "0" to 1 turns the bypass button's toggle on, showing that button index 0
    // follows that parameter.
    EXPECT_TRUE (bypass.getToggleState());
    EXPECT_TRUE (sva::test::samePixels (sva::test::snapshotOf (bypass), downPicture));

    // A click flips the picture and the parameter.
    bypass.triggerClick();
    // The click may reach the parameter and the button through the message thread, so pumping
    // continues for up to a second. The result is not asserted here; the checks below are.
    MessageThread::pumpUntil ([&] { return ! bypass.getToggleState(); }, 1000);
    bypass.setState (juce::Button::buttonNormal);   // the pointer leaves; the pressed look of the click ends
    EXPECT_FALSE (bypass.getToggleState());
    EXPECT_EQ (normalisedValue ("0"), 0.0f);
    EXPECT_TRUE (sva::test::samePixels (sva::test::snapshotOf (bypass), upPicture));
}

TEST_F (EditorFixture, KnobsMoveTheirParametersAndFollowTheHost)
{
    bindTo ("10.77.3.9");
    auto& editor = openEditor();

    setParameter ("4", 0.5f);
    // knobs[1] is bound to id "4". A normalised 0.5 shows as 127.5, so the slider holds the
    // parameter's real value, not the normalised one.
    EXPECT_DOUBLE_EQ (editor.knobs[1]->slider.getValue(), 127.5);

    // knobs[3] is bound to id "1". The synchronous notification makes the attachment write the
    // parameter before the raw, unnormalised value is read back as 51.
    editor.knobs[3]->slider.setValue (51.0, juce::sendNotificationSync);
    EXPECT_NEAR (processor->apvts.getRawParameterValue ("1")->load(), 51.0f, 0.001f);
}

TEST_F (EditorFixture, TheBackgroundFollowsTheStoredStyleWhenOpened)
{
    setParameter ("sva_style_green", 0.0f);
    auto& editor = openEditor();
    EXPECT_FALSE (editor.isGreenStyle());
    // Comparing pixel-data pointers checks that it is the very image the image manager supplies
    // for the non-green style, not merely an equal-looking copy.
    EXPECT_TRUE (editor.background->image->getPixelData() == editor.imageManager->getBackgroundForStyle (false).getPixelData());

    // A change made elsewhere while the editor is open leaves the background alone.
    setParameter ("sva_style_green", 1.0f);
    EXPECT_TRUE (editor.isGreenStyle());
    // The style reads as green now, but the background keeps the image chosen when the editor
    // opened.
    EXPECT_TRUE (editor.background->image->getPixelData() == editor.imageManager->getBackgroundForStyle (false).getPixelData());
}

TEST_F (EditorFixture, DraggingOnTheSurfaceSetsMouseDragUntilRelease)
{
    auto& editor = openEditor();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The event starts at (2, 2) and moves to (5, 2). Both points lie left of the menu button (x
    // 15 to 57), so the surface itself receives the drag.
    const juce::MouseEvent drag (source, { 5.0f, 2.0f }, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &editor, &editor, now, { 2.0f, 2.0f }, now, 1, false);

    EXPECT_EQ (editor.getComponentAt (5, 2), &editor) << "the corner left of the menu button is the surface itself";
    editor.mouseDrag (drag);
    EXPECT_TRUE (static_cast<bool> (state().getProperty (MOUSE_DRAG)));
    editor.mouseUp (drag);
    EXPECT_FALSE (static_cast<bool> (state().getProperty (MOUSE_DRAG)));
}

TEST_F (EditorFixture, AfterAPresetLoadTheEditorStillSeesTheUnitAddress)
{
    bindTo ("10.77.3.9");
    auto& editor = openEditor();

    processor->presetManager->savePreset ("Hall");
    processor->presetManager->loadPreset ("Hall");
    ASSERT_EQ (processor->presetManager->getCurrentPreset(), "Hall");

    // After the preset load, the editor's address value must still track the processor's tree; a
    // new address written there must show up in deviceIpValue.
    state().setProperty (DEVICE_IP, "10.77.3.10", nullptr);
    EXPECT_EQ (editor.deviceIpValue.toString(), "10.77.3.10");

    // Writing the editor's drag value must reach the tree's drag property, proving that the
    // binding survived the load.
    editor.mouseDragValue = true;
    EXPECT_TRUE (static_cast<bool> (state().getProperty (MOUSE_DRAG))) << "the drag flag follows the new tree";
}

TEST_F (EditorFixture, TheSurfaceIsBlackWhereNothingElsePaints)
{
    auto& editor = openEditor();
    const auto image = sva::test::snapshotOf (editor);
    // Both points lie where no child paints: (2, 2) is left of the menu button, and (70, 36) is
    // right of the menu button (which ends at x 57), left of the preset bar (which starts at x 80)
    // and above the background (which starts at y 38).
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff000000));
    EXPECT_EQ (image.getPixelAt (70, 36), juce::Colour (0xff000000));
}
