// Where the editor's dialogs and message windows open: each one over the editor that caused it, wherever
// that editor stands on the screen, and the editor window itself inside the screen. Runs under a virtual X
// server, with and without a window manager (see CMakeLists.txt).
#include "tests/editor/DesktopSupport.h"
#include "plugin/editor/AboutUs.h"
#include "plugin/presets/PresetSaveDialog.h"

using sva::test::MessageThread;
using sva::test::frontAlert;

namespace
{
    // The area of the primary display that windows may use; both editor places in the first test
    // and every on-screen and fitting check below are measured against it.
    juce::Rectangle<int> workArea()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    }

    // Adds two lookups to the desktop fixture, and a tear-down that clears whatever a check that
    // stopped a test left open.
    struct DialogsOverTheEditor : sva::test::DesktopEditorFixture
    {
        void TearDown() override
        {
            // Dismisses at most five alerts with result 0, so that no modal alert stays over the
            // next test; the bound stops the loop if dismissing one brings up another.
            for (int i = 0; i < 5 && frontAlert() != nullptr; ++i)
                sva::test::dismissFrontAlert (0);
            // Taken off the desktop before the base tear-down, which closes and deletes the
            // window.
            if (window != nullptr)
                window->removeFromDesktop();
            DesktopEditorFixture::TearDown();
        }

        /** The newest desktop window that is not the editor. */
        static juce::Component* newestOtherWindow (juce::Component& editorWindow)
        {
            auto& desktop = juce::Desktop::getInstance();
            // Walks the desktop's list from its last entry back and skips hidden windows, so the
            // first visible window other than the editor is taken as the newest; gives null when
            // only the editor is shown.
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* c = desktop.getComponent (i); c != &editorWindow && c->isVisible())
                    return c;
            return nullptr;
        }

        /** Next to the editor that caused it (over it or just beside it), on screen, and leaving the
            editor's display window, where the link's status is read, uncovered. */
        static void expectCentredOver (juce::Component* dialog, juce::Component& editorWindow, const juce::String& what)
        {
            // An ASSERT here only leaves this helper; the calling test carries on with its next
            // dialog.
            ASSERT_NE (dialog, nullptr) << what << ": nothing opened";
            // Lets pending messages run first, so the bounds read below are those after any
            // placement done asynchronously.
            MessageThread::pumpFor (50);
            const auto editorArea = editorWindow.getScreenBounds();
            auto dialogArea = dialog->getScreenBounds();
            // The dialog's centre must lie in the editor's area widened by the dialog's width on
            // each side and by its height plus 40 above and below. For example, an 800x400 editor
            // at (20,20) and a 300x200 dialog allow a centre from x -280 to 1120 and from y -220
            // to 660, so the dialog may sit over the editor or just beside it.
            EXPECT_TRUE (editorArea.expanded (dialogArea.getWidth(), dialogArea.getHeight() + 40).contains (dialogArea.getCentre()))
                << what << " at " << dialogArea.toString() << ", editor at " << editorArea.toString();
            // Only the top-left corner must lie in the work area, so a dialog may run past the
            // right or bottom edge and still pass.
            EXPECT_TRUE (workArea().contains (dialogArea.getTopLeft())) << what << " at " << dialogArea.toString();

            // Where the peer reports a frame, the title bar and borders are added so that they too
            // must miss the display; with no frame reported, the client bounds are used as they
            // are.
            if (auto* peer = dialog->getPeer())
                if (const auto frame = peer->getFrameSizeIfPresent())
                    dialogArea = frame->addedTo (dialogArea);
            // The display is found through the wrapper, so this helper only accepts a
            // WrappedSVAEditor as the editor window.
            const auto* editor = dynamic_cast<WrappedSVAEditor*> (&editorWindow);
            ASSERT_NE (editor, nullptr);
            const auto display = editor->svaEditor.linkDisplay->getScreenBounds();
            EXPECT_FALSE (dialogArea.intersects (display))
                << what << " at " << dialogArea.toString() << " covers the display window at " << display.toString();
        }
    };
} // namespace

// Each place gets a fresh editor window, every dialog is checked and dismissed over it, and the
// window is closed before the next place.
TEST_F (DialogsOverTheEditor, EveryDialogAndMessageWindowOpensBesideTheEditorClearOfItsDisplay)
{
    // Two places far from the screen's centre, where a window centred on the screen would miss the editor.
    const juce::Point<int> places[] = { { 20, 20 }, { workArea().getRight() - 1160, workArea().getBottom() - 300 } };

    for (const auto place : places)
    {
        SCOPED_TRACE ("editor at " + place.toString());
        // Leaves an address in the state and no search running before the window is built.
        bindTo ("127.0.0.1");
        auto& window = showWindowAt (place);
        auto& editor = window.svaEditor;

        editor.handleMenuResult (SVAEditor::showIpItemId);
        expectCentredOver (frontAlert(), window, "IP Address");
        sva::test::dismissFrontAlert (0);

        editor.handleMenuResult (SVAEditor::setIpItemId);
        expectCentredOver (frontAlert(), window, "Set IP Address");
        sva::test::dismissFrontAlert (0);

        // "1.2.3.x" is not an address, so applyManualIp raises the "Invalid IP" alert instead of
        // binding.
        editor.applyManualIp ("1.2.3.x");
        expectCentredOver (frontAlert(), window, "Invalid IP");
        sva::test::dismissFrontAlert (0);

        editor.showInfoWindow ("Connection lost", "Heartbeat timeout.\nReconnecting...");
        // The info window is not an alert, so it is read through the editor's own member and
        // closed with closeInfoWindow rather than dismissed.
        expectCentredOver (editor.infoWindow.get(), window, "Connection lost");
        closeInfoWindow (editor);

        editor.handleMenuResult (SVAEditor::aboutItemId);
        // About Us opens as a desktop window of its own rather than an alert, so it is found as
        // the newest other window and closed through the editor's window list.
        expectCentredOver (newestOtherWindow (window), window, "About Us");
        editor.windows.closeAll();

        // The preset bar's windows: the save dialog (twice: the second of a session too), the questions
        // before replacing or deleting, and the failure message.
        auto& bar = *editor.presetPanel;
        for (int round = 0; round < 2; ++round)
        {
            // The bar's first child is taken as its save button; this relies on the order of the
            // bar's children.
            bar.buttonClicked (dynamic_cast<juce::Button*> (bar.getChildren()[0]));
            expectCentredOver (bar.openSaveDialog(), window, "Save dialog " + juce::String (round + 1));
            sva::test::dismissFrontAlert (0);
        }

        // Saving "Hall B" first makes the later save under that name find it already there, so the
        // "Replace Preset" question comes up.
        ASSERT_TRUE (processor->presetManager->savePreset ("Hall B"));
        bar.saveUnderName ("Hall B");
        expectCentredOver (frontAlert(), window, "Replace Preset");
        EXPECT_EQ (frontAlert()->getName(), "Replace Preset");
        sva::test::dismissFrontAlert (0);

        bar.deleteCurrentPreset();
        expectCentredOver (frontAlert(), window, "Delete Preset");
        EXPECT_EQ (frontAlert()->getName(), "Delete Preset");
        sva::test::dismissFrontAlert (0);

        // A name of 300 characters leads to the failure message instead of a saved preset, as the
        // name check below shows.
        bar.saveUnderName (juce::String::repeatedString ("n", 300));
        expectCentredOver (frontAlert(), window, "Preset Not Saved");
        EXPECT_EQ (frontAlert()->getName(), "Preset Not Saved");
        sva::test::dismissFrontAlert (0);

        // Removed so that the next place starts from the same preset list.
        processor->presetManager->deletePreset ("Hall B");
        window.removeFromDesktop();
        closeWindow();
    }
}

TEST_F (DialogsOverTheEditor, TheSaveDialogListsThePresetsAndAsksBeforeReplacingOne)
{
    ASSERT_TRUE (processor->presetManager->savePreset ("Hall B"));
    ASSERT_TRUE (processor->presetManager->savePreset ("Live/Room"));
    const auto file = processor->presetManager->getPresetFile ("Hall B");
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    // Changes a parameter after the save, so that a replacing save writes bytes that differ from
    // the file's; without it, keeping and replacing would both leave the file equal.
    setParameter ("1", 0.9f);

    auto& window = showWindowAt ({ 100, 100 });
    auto& bar = *window.svaEditor.presetPanel;

    // Keeping runs first: the file must still match its first bytes for the keep round's check,
    // and a replace before it would have changed them.
    for (const bool replace : { false, true })
    {
        SCOPED_TRACE (replace ? "replace" : "keep");
        bar.buttonClicked (dynamic_cast<juce::Button*> (bar.getChildren()[0]));
        auto* dialog = dynamic_cast<Gui::PresetSaveDialog*> (bar.openSaveDialog());
        ASSERT_NE (dialog, nullptr);
        ASSERT_EQ (dialog->presetListBox.getModel()->getNumRows(), 2);

        // Picking a listed preset puts its name into the field; saving under it asks first.
        dialog->pickRow (0);
        EXPECT_EQ (dialog->enteredName(), "Hall B");
        // The save dialog is itself an alert; it is dismissed with its save result as if the save
        // button were pressed.
        sva::test::dismissFrontAlert (Gui::PresetSaveDialog::saveResult);

        ASSERT_NE (frontAlert(), nullptr);
        EXPECT_EQ (frontAlert()->getName(), "Replace Preset");
        // Result 1 replaces the preset, result 0 keeps it.
        sva::test::dismissFrontAlert (replace ? 1 : 0);

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_EQ (after == before, ! replace);
    }
}

TEST_F (DialogsOverTheEditor, AnInvalidAddressKeepsTheDialogOpenWithWhatWasTyped)
{
    bindTo ("127.0.0.1");
    auto& window = showWindowAt ({ 100, 100 });
    window.svaEditor.handleMenuResult (SVAEditor::setIpItemId);
    auto* dialog = frontAlert();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("text")->setText ("192.168.1.x");

    // The OK button is found among the dialog's children by its text, so that clicking it goes
    // through the dialog's own handling, unlike dismissFrontAlert.
    juce::TextButton* ok = nullptr;
    for (auto* child : dialog->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "OK")
            ok = b;
    ASSERT_NE (ok, nullptr);
    ok->triggerClick();
    // triggerClick posts its click as a message, so this pump is what carries it out.
    MessageThread::pumpFor (50);

    ASSERT_NE (frontAlert(), nullptr);
    EXPECT_EQ (frontAlert()->getName(), "Invalid IP");
    sva::test::dismissFrontAlert (0);

    // Back at the dialog, the typed text still there to be put right.
    ASSERT_EQ (frontAlert(), dialog);
    EXPECT_EQ (dialog->getTextEditorContents ("text"), "192.168.1.x");
    dialog->getTextEditor ("text")->setText ("127.0.0.1");
    ok->triggerClick();
    MessageThread::pumpFor (50);
    EXPECT_EQ (frontAlert(), nullptr);
    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "127.0.0.1");
}

TEST_F (DialogsOverTheEditor, AStoredScaleTooLargeForTheScreenOpensAWindowThatFitsAndIsKept)
{
    for (const auto stored : { 4.0, 2.0, 1.5 })
    {
        SCOPED_TRACE (stored);
        // Written before the window is shown, so the editor reads this scale when it opens.
        storeScaleText (juce::String (stored));
        auto& window = showWindowAt ({ 0, 0 });

        const auto area = workArea();
        EXPECT_LE (window.getWidth() + WrappedSVAEditor::reservedWidth, area.getWidth());
        EXPECT_LE (window.getHeight() + WrappedSVAEditor::reservedHeight, area.getHeight());
        // The width is the smaller of the stored scale's width and the fitted one: for stored 4.0
        // the first term is 4560, so the fitted scale decides it on any work area narrower than
        // that.
        EXPECT_EQ (window.getWidth(), juce::jmin ((int) (stored * 1140), (int) (WrappedSVAEditor::fittedScale (stored, area) * 1140)));

        window.removeFromDesktop();
        closeWindow();
        // Closing the fitted window must not write the fitted scale over the stored one.
        EXPECT_EQ (scaleOnDisk().getDoubleValue(), stored) << "the user's scale is kept for a larger screen";
    }
}
