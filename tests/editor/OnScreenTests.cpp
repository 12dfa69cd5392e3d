// The editor's windows as a user meets them on a desktop, read back from the X server itself: what the
// screen shows (pixels), what a window manager reads (window properties), and keys and clicks sent as a
// keyboard and a mouse would send them. Runs under a virtual X server, with and without a window manager.
#include "tests/editor/DesktopSupport.h"
#include "tests/editor/XScreen.h"
#include "plugin/editor/AboutUs.h"
#include "plugin/editor/DialogOwner.h"
#include "plugin/editor/EditorAlertWindow.h"
#include "plugin/editor/MessageWindowStyle.h"
#include "plugin/presets/PresetPanel.h"
#include "plugin/presets/PresetSaveDialog.h"

#include <functional>

using sva::test::MessageThread;
using sva::test::frontAlert;
namespace xscreen = sva::test::xscreen;

namespace
{
    unsigned long nativeOf (juce::Component& window)
    {
        auto* peer = window.getPeer();
        return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

    /** The share of the area's screen pixels within a small distance of the colour. */
    double shareOf (juce::Colour colour, juce::Rectangle<int> area)
    {
        const auto shown = xscreen::pixels (area.getX(), area.getY(), area.getWidth(), area.getHeight());
        if (shown.empty())
            return 0.0;

        int close = 0;
        for (const auto pixel : shown)
        {
            const int r = (int) (pixel >> 16) & 0xff, g = (int) (pixel >> 8) & 0xff, b = (int) pixel & 0xff;
            if (std::abs (r - colour.getRed()) <= 6 && std::abs (g - colour.getGreen()) <= 6 && std::abs (b - colour.getBlue()) <= 6)
                ++close;
        }
        return (double) close / (double) shown.size();
    }

    struct OnScreen : sva::test::DesktopEditorFixture
    {
        void SetUp() override
        {
            DesktopEditorFixture::SetUp();
            ASSERT_TRUE (xscreen::available()) << "no X display with the XTEST extension";
            // The pointer rests in a corner, over no window, until a test moves it.
            xscreen::movePointer (1590, 890);
        }

        void TearDown() override
        {
            xscreen::pointerButton (false);
            for (int i = 0; i < 5 && frontAlert() != nullptr; ++i)
                sva::test::dismissFrontAlert (0);
            if (window != nullptr)
            {
                dynamic_cast<WrappedSVAEditor&> (*window).svaEditor.windows.closeAll();
                window->removeFromDesktop();
            }
            DesktopEditorFixture::TearDown();
        }

        /** Gives the window the keyboard as a user would (pointer over it, for managers whose focus follows
            the pointer), then presses the key. */
        static void pressOver (juce::Component& target, const std::string& key)
        {
            const auto centre = target.getScreenBounds().getCentre();
            xscreen::movePointer (centre.x, centre.y);
            MessageThread::pumpFor (150);
            // A key pressed before the window system has handed the new window the focus goes elsewhere, as
            // it would for a user typing ahead of a window: the press waits (bounded) for the focus.
            juce::Component::SafePointer<juce::Component> window (target.getTopLevelComponent());
            MessageThread::pumpUntil ([&] { return window == nullptr || (window->getPeer() != nullptr && window->getPeer()->isFocused()); }, 3000);
            xscreen::pressKey (key);
            MessageThread::pumpFor (200);
        }

        /** A dialog as desktop programs have them: owned by the editor's window, not above every program,
            no minimise or maximise button. */
        static void expectADialogOf (juce::Component& dialog, juce::Component& editorWindow, const juce::String& what)
        {
            SCOPED_TRACE (what.toStdString());
            const auto native = nativeOf (dialog);
            ASSERT_NE (native, 0u);
            EXPECT_EQ (xscreen::transientFor (native), nativeOf (editorWindow)) << "not a dialog of the editor's window";
            EXPECT_EQ ((unsigned long) DialogOwner::ownerOf (dialog), nativeOf (editorWindow));
            EXPECT_FALSE (xscreen::hasWindowState (native, "_NET_WM_STATE_ABOVE")) << "kept above every program";
            EXPECT_FALSE (dialog.isAlwaysOnTop());
            const auto functions = xscreen::motifFunctions (native);
            if (functions >= 0)
            {
                EXPECT_EQ (functions & (8 | 16), 0) << "offers minimise or maximise";
            }
        }

        /** A message window as the screen shows it: its body in its own colour (once the window system has
            shown it: a manager maps it when it likes), clear of the editor's display window, a dialog of the
            editor's window. Gives the body's area on screen. */
        static juce::Rectangle<int> expectDrawnWholeClearOfTheDisplay (juce::DocumentWindow& message, WrappedSVAEditor& editorWindow)
        {
            SCOPED_TRACE (message.getName().toStdString());
            auto* content = message.getContentComponent();
            if (content == nullptr)
            {
                ADD_FAILURE() << "no content";
                return {};
            }

            const auto body = content->getScreenBounds().withTrimmedBottom (60).reduced (4);
            EXPECT_TRUE (MessageThread::pumpUntil ([&] { return shareOf (MessageWindowStyle::panelColour, body) > 0.6; }, 5000))
                << "the message's body is not drawn";
            expectClearOfTheDisplay (message, editorWindow.svaEditor);
            expectADialogOf (message, editorWindow, message.getName());
            return body;
        }

        /** The window, with its frame, leaves the editor's display window uncovered. */
        static void expectClearOfTheDisplay (juce::Component& dialog, SVAEditor& editor)
        {
            auto area = dialog.getScreenBounds();
            if (auto* peer = dialog.getPeer())
                if (const auto frame = peer->getFrameSizeIfPresent())
                    area = frame->addedTo (area);
            const auto display = editor.linkDisplay->getScreenBounds();
            EXPECT_FALSE (area.intersects (display)) << dialog.getName() << " at " << area.toString()
                                                     << " covers the display window at " << display.toString();
        }
    };
} // namespace

TEST_F (OnScreen, TheConnectionNoticeIsDrawnWholeClearOfTheDisplayAndGoesWhenTheUnitIsBack)
{
    state().setProperty (SERIAL, "SV24000137", nullptr);
    bindLive ("10.77.0.2");
    auto& window = showWindowAt ({ 40, 40 });
    auto& editor = window.svaEditor;

    reportsArrive (false, "Heartbeat timeout");
    ASSERT_NE (editor.connectionNotice(), nullptr);
    auto& notice = *editor.connectionNotice();
    juce::Component::SafePointer<juce::Component> stillOpen (&notice);
    MessageThread::pumpFor (300);

    // On screen: the message window's own colour over its body, not a blank, black or stale area.
    const auto body = expectDrawnWholeClearOfTheDisplay (notice, window);

    // The readout beside it says the same: the unit is silent.
    EXPECT_EQ (editor.linkDisplay->getStatus().kind, LinkStatus::Kind::silent);

    // The reports come back without the editor hearing of it (as when the tree it listens to changed
    // under it): the notice still closes within a second, by reading the state again.
    state().setPropertyExcludingListener (&editor, UDP_CONNECTED, true, nullptr);
    const auto since = juce::Time::getMillisecondCounter();
    // A second is the behaviour; half a second more is room for a loaded machine's message loop.
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return stillOpen == nullptr; }, 1500));
    EXPECT_LE (juce::Time::getMillisecondCounter() - since, 1500u);
    EXPECT_EQ (editor.linkDisplay->getStatus().kind, LinkStatus::Kind::live);

    MessageThread::pumpFor (300);
    EXPECT_LT (shareOf (MessageWindowStyle::panelColour, body), 0.1) << "the notice is still on screen";
}

TEST_F (OnScreen, TheConnectionNoticeWaitsForAHiddenEditorWindowAndIsDrawnWholeWhenItShows)
{
    state().setProperty (SERIAL, "SV24000137", nullptr);
    bindLive ("10.77.0.2");
    auto& window = showWindowAt ({ 40, 40 });
    auto& editor = window.svaEditor;

    // The editor's window is hidden when the unit falls silent: no notice stands alone on the desktop.
    window.setVisible (false);
    MessageThread::pumpFor (200);
    reportsArrive (false, "Heartbeat timeout");
    MessageThread::pumpFor (600);
    EXPECT_EQ (editor.infoWindow, nullptr) << "a notice opened beside a hidden editor window";
    EXPECT_EQ (editor.linkDisplay->getStatus().kind, LinkStatus::Kind::silent);

    // Shown again while the unit is still silent: the notice comes, drawn whole, clear of the display.
    window.setVisible (true);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return editor.connectionNotice() != nullptr; }, 1500));
    MessageThread::pumpFor (300);
    expectDrawnWholeClearOfTheDisplay (*editor.connectionNotice(), window);
    editor.connectionNotice()->closeButtonPressed();
    MessageThread::pumpFor (100);

    // Hidden through a whole outage: nothing is left to tell when the window shows again.
    reportsArrive (true);
    MessageThread::pumpFor (100);
    window.setVisible (false);
    reportsArrive (false, "Heartbeat timeout");
    MessageThread::pumpFor (400);
    reportsArrive (true);
    MessageThread::pumpFor (100);
    window.setVisible (true);
    MessageThread::pumpFor (800);
    EXPECT_EQ (editor.infoWindow, nullptr) << "a notice of an outage that is over";
}

TEST_F (OnScreen, EveryMessageWindowClosesOnReturnAndOnEscape)
{
    bindTo ("127.0.0.1");
    ASSERT_TRUE (processor->presetManager->savePreset ("Hall B"));
    auto& window = showWindowAt ({ 40, 40 });
    auto& editor = window.svaEditor;

    struct Opener
    {
        const char* name;
        std::function<juce::Component* (OnScreen&, SVAEditor&)> open;
    };

    const auto newestDesktopWindow = [] (juce::Component& except) -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c != &except && c->isVisible())
                return c;
        return nullptr;
    };

    const Opener openers[] = {
        { "IP Address", [] (OnScreen&, SVAEditor& e) -> juce::Component* { e.handleMenuResult (SVAEditor::showIpItemId); return frontAlert(); } },
        { "Invalid IP", [] (OnScreen&, SVAEditor& e) -> juce::Component* { e.applyManualIp ("1.2.3.x"); return frontAlert(); } },
        { "Set IP Address", [] (OnScreen&, SVAEditor& e) -> juce::Component* { e.handleMenuResult (SVAEditor::setIpItemId); return frontAlert(); } },
        { "No device", [] (OnScreen&, SVAEditor& e) -> juce::Component*
          { e.showInfoWindow ("No device", e.noDeviceMessage ("10.77.9.9")); return e.infoWindow.get(); } },
        { "Connection lost", [] (OnScreen&, SVAEditor& e) -> juce::Component* { e.showConnectionLost ("Heartbeat timeout"); return e.infoWindow.get(); } },
        { "About Us", [&newestDesktopWindow, &window] (OnScreen&, SVAEditor& e) -> juce::Component*
          { e.handleMenuResult (SVAEditor::aboutItemId); return newestDesktopWindow (window); } },
        { "Save Preset", [] (OnScreen&, SVAEditor& e) -> juce::Component*
          { e.presetPanel->buttonClicked (dynamic_cast<juce::Button*> (e.presetPanel->getChildren()[0])); return frontAlert(); } },
        { "Delete Preset", [] (OnScreen&, SVAEditor& e) -> juce::Component* { e.presetPanel->deleteCurrentPreset(); return frontAlert(); } },
    };

    for (const auto& opener : openers)
    {
        for (const std::string key : { "Return", "Escape" })
        {
            SCOPED_TRACE (std::string (opener.name) + ", " + key);
            processor->presetManager->loadPreset ("Hall B");
            const auto ipBefore = state().getProperty (DEVICE_IP).toString();

            juce::Component::SafePointer<juce::Component> dialog (opener.open (*this, editor));
            ASSERT_NE (dialog, nullptr);
            MessageThread::pumpFor (200);
            EXPECT_EQ (dialog->getName(), juce::String (opener.name));
            expectADialogOf (*dialog, window, opener.name);

            pressOver (*dialog, key);
            if (juce::String (opener.name) == "Delete Preset" && key == "Return")
            {
                ASSERT_FALSE (processor->presetManager->presetExists ("Hall B")) << "Return answers with the default button";
            }
            if (juce::String (opener.name) == "Save Preset" && key == "Return")
            {
                // Saving under the name it suggests asks before replacing that preset; Escape keeps it.
                ASSERT_NE (frontAlert(), nullptr);
                EXPECT_EQ (frontAlert()->getName(), "Replace Preset");
                pressOver (*frontAlert(), "Escape");
            }

            MessageThread::pumpUntil ([&] { return dialog == nullptr; }, 3000);
            EXPECT_EQ (dialog, nullptr) << "still open";
            EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
            EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), ipBefore) << "closing it changed the unit";

            if (! processor->presetManager->presetExists ("Hall B"))
            {
                ASSERT_TRUE (processor->presetManager->savePreset ("Hall B"));
            }
        }
    }
}

TEST_F (OnScreen, APresetIsSavedByKeyboardAlone)
{
    bindTo ("127.0.0.1");
    auto& window = showWindowAt ({ 40, 40 });
    auto& bar = *window.svaEditor.presetPanel;
    auto& presets = *processor->presetManager;

    const auto openDialog = [&]() -> Gui::PresetSaveDialog*
    {
        bar.buttonClicked (dynamic_cast<juce::Button*> (bar.getChildren()[0]));
        MessageThread::pumpFor (200);
        auto* dialog = dynamic_cast<Gui::PresetSaveDialog*> (bar.openSaveDialog());
        if (dialog != nullptr)
        {
            const auto centre = dialog->getScreenBounds().getCentre();
            xscreen::movePointer (centre.x, centre.y);
            MessageThread::pumpFor (150);
        }
        return dialog;
    };

    // The field holds the keyboard focus on opening: typed text lands in it, Return saves. A typed
    // extension is not doubled.
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor (Gui::PresetSaveDialog::nameField);
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (field->hasKeyboardFocus (false)) << "the name field has no keyboard focus";
    xscreen::typeText ("Hall.fxb");
    MessageThread::pumpFor (100);
    EXPECT_EQ (field->getText(), "Hall.fxb");
    xscreen::pressKey ("Return");
    MessageThread::pumpFor (300);
    EXPECT_EQ (bar.openSaveDialog(), nullptr);
    EXPECT_TRUE (presets.presetExists ("Hall"));
    EXPECT_FALSE (presets.getPresetsFolder().getChildFile ("Hall.fxb.fxb").exists());
    EXPECT_EQ (presets.getCurrentPreset(), "Hall");

    // Nothing typed: the dialog stays open and says why.
    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    field = dialog->getTextEditor (Gui::PresetSaveDialog::nameField);
    EXPECT_TRUE (field->hasKeyboardFocus (false)) << "the name field has no keyboard focus";
    xscreen::pressKey ("a", true);
    xscreen::pressKey ("BackSpace");
    MessageThread::pumpFor (100);
    ASSERT_EQ (field->getText(), "");
    xscreen::pressKey ("Return");
    MessageThread::pumpFor (300);
    ASSERT_EQ (bar.openSaveDialog(), dialog) << "an empty name closed the dialog";
    EXPECT_TRUE (dialog->getDescription().contains (Gui::PresetSaveDialog::emptyNameMessage)) << dialog->getDescription();

    // A name with blanks at its ends is kept as typed, so saving it again replaces its file.
    xscreen::typeText (" Pad ");
    xscreen::pressKey ("Return");
    MessageThread::pumpFor (300);
    EXPECT_TRUE (presets.presetExists (" Pad "));
    EXPECT_EQ (presets.getCurrentPreset(), " Pad ");

    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->enteredName(), " Pad ");
    xscreen::pressKey ("Return");
    MessageThread::pumpFor (300);
    ASSERT_NE (frontAlert(), nullptr);
    EXPECT_EQ (frontAlert()->getName(), "Replace Preset") << "the same name must lead to the same file";
    pressOver (*frontAlert(), "Return");
    EXPECT_EQ (frontAlert(), nullptr);
    int pads = 0;
    for (const auto& name : presets.getAllPresets())
        pads += name.trim() == "Pad" ? 1 : 0;
    EXPECT_EQ (pads, 1) << presets.getAllPresets().joinIntoString ("|");
}

TEST_F (OnScreen, AFailedChoiceOfAnAddressIsToldClearOfTheDisplayAndAgreesWithThePanel)
{
    state().setProperty (SERIAL, "SV24000137", nullptr);
    bindLive ("127.0.0.1");
    auto& window = showWindowAt ({ 40, 40 });
    auto& editor = window.svaEditor;

    // Nothing answers there: only the loopback is up in the test's own network.
    editor.applyManualIp ("10.77.250.250");
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return editor.infoWindow != nullptr; }, 15000));
    MessageThread::pumpFor (300);
    sva::test::expectNoDeviceNoticeAgrees (editor, *processor, "10.77.250.250");

    auto& notice = dynamic_cast<juce::DocumentWindow&> (*editor.infoWindow);
    expectDrawnWholeClearOfTheDisplay (notice, window);
    pressOver (notice, "Return");
    EXPECT_EQ (editor.infoWindow, nullptr);
}

TEST_F (OnScreen, OnlyAResizeMadeWithTheMouseIsStored)
{
    storeScaleText ("0.5");
    auto& window = showWindowAt ({ 40, 40 });
    ASSERT_EQ (window.getWidth(), 570);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return window.hasSettled(); }, 3000));

    // Fitted by something else (no button held): drawn at that size, not stored.
    window.setSize (912, 196);
    EXPECT_EQ (window.appProperties.getCommonSettings (true)->getDoubleValue (WrappedSVAEditor::scaleKey), 0.5);

    // The user drags a frame: a button is held while the size changes.
    xscreen::pointerButton (true);
    MessageThread::pumpFor (50);
    window.setSize (1140, 246);
    xscreen::pointerButton (false);
    EXPECT_EQ (window.appProperties.getCommonSettings (true)->getDoubleValue (WrappedSVAEditor::scaleKey), 1.0);
}

TEST_F (OnScreen, ASizeTheWindowSystemGivesIsStoredOnlyWhileTheUserHoldsTheMouse)
{
    storeScaleText ("0.5");
    auto& window = showWindowAt ({ 40, 40 });
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return window.hasSettled(); }, 3000));
    const auto storedScale = [&] { return window.appProperties.getCommonSettings (true)->getDoubleValue (WrappedSVAEditor::scaleKey); };
    ASSERT_EQ (storedScale(), 0.5);
    const auto native = nativeOf (window);
    ASSERT_NE (native, 0u);

    // A size that reaches the window from the X server (a manager fitting it to a screen, or a keyboard
    // resize: the window cannot tell them apart) with no button held: drawn at that size, never stored.
    xscreen::resizeWindow (native, 684, 148);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return window.getWidth() == 684; }, 3000)) << window.getWidth();
    MessageThread::pumpFor (200);
    EXPECT_EQ (storedScale(), 0.5) << "a size the window system gave was stored as the user's";

    // The same from a frame the user drags: the button is held while the size arrives.
    xscreen::pointerButton (true);
    MessageThread::pumpFor (50);
    xscreen::resizeWindow (native, 912, 197);
    const bool arrived = MessageThread::pumpUntil ([&] { return window.getWidth() == 912; }, 3000);
    xscreen::pointerButton (false);
    ASSERT_TRUE (arrived) << window.getWidth();
    EXPECT_NEAR (storedScale(), 0.8, 1e-6);
}

TEST_F (OnScreen, AnAlertShowsItsTitleOnceInItsTitleBarAndItsMessageInTheBody)
{
    auto& window = showWindowAt ({ 40, 40 });

    // Two titles of the same letters (the same width, so the same window size), the same message.
    const auto bodyOf = [&] (const juce::String& title, const juce::String& message)
    {
        juce::Component::SafePointer<juce::AlertWindow> alert (
            EditorAlertWindow::showMessage (juce::MessageBoxIconType::InfoIcon, title, message, &window.svaEditor));
        MessageThread::pumpFor (200);
        juce::Image body;
        if (alert != nullptr)
        {
            EXPECT_EQ (alert->getName(), title) << "the window system's title bar shows the name";
            if (auto* peer = alert->getPeer())
            {
                EXPECT_EQ (peer->getComponent().getName(), title);
            }
            body = alert->createComponentSnapshot (alert->getLocalBounds());
            sva::test::dismissFrontAlert (0);
        }
        return body;
    };

    const auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    const auto first = bodyOf ("Device Address", "No unit is connected.");
    const auto swapped = bodyOf ("Address Device", "No unit is connected.");
    const auto otherMessage = bodyOf ("Device Address", "No unit is connected!");
    ASSERT_TRUE (first.isValid() && swapped.isValid() && otherMessage.isValid());
    EXPECT_TRUE (samePixels (first, swapped)) << "the body draws the title a second time";
    EXPECT_FALSE (samePixels (first, otherMessage)) << "the body does not draw the message";
}

TEST_F (OnScreen, AGreyedPresetButtonSaysWhyWhenThePointerRestsOnIt)
{
    auto& window = showWindowAt ({ 40, 40 });
    auto& editor = window.svaEditor;
    ASSERT_FALSE (editor.presetPanel->isEnabled()) << "no unit: the preset bar is greyed";

    juce::Button* save = nullptr;
    for (auto* child : editor.presetPanel->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Save")
            save = button;
    ASSERT_NE (save, nullptr);
    ASSERT_FALSE (save->isEnabled());

    // The pointer rests on the greyed button.
    const auto centre = save->getScreenBounds().getCentre();
    xscreen::movePointer (centre.x, centre.y);
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return editor.tooltipWindow->isVisible(); }, 4000)) << "no hint shows";
    EXPECT_EQ (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(), save);
    EXPECT_EQ (editor.tooltipWindow->getTipFor (*save), juce::String (Gui::PresetPanel::noUnitHint));

    // The hint is drawn on screen beside the pointer, inside the editor.
    const auto tip = editor.tooltipWindow->getScreenBounds();
    EXPECT_TRUE (window.getScreenBounds().contains (tip)) << tip.toString() << " outside " << window.getScreenBounds().toString();
    EXPECT_LT (tip.getCentre().getDistanceFrom (centre), 200);

    xscreen::movePointer (1590, 890);
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return ! editor.tooltipWindow->isVisible(); }, 4000)) << "the hint stays";
}
