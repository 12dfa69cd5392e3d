// What the editor shows in desktop windows: the connection notice, message boxes, the address dialog, the
// about window and the popup menu. Runs under a virtual X server (see CMakeLists.txt).
#include "tests/editor/DesktopSupport.h"
#include "plugin/editor/AboutUs.h"
#include "plugin/editor/AboutUsContent.h"

using sva::test::MessageThread;
using sva::test::markPresetBar;
using sva::test::presetBarIsTheMarkedOne;
using sva::test::frontAlert;
using sva::test::infoMessageOf;

namespace
{
    struct DesktopEditor : sva::test::DesktopEditorFixture
    {
        /** Reports arrive, then stop as a lost heartbeat stops them (the processor's probe of this address,
            where no unit answers, is kept out of it). */
        void loseHeartbeat()
        {
            reportsArrive (true);
            reportsArrive (false, "Heartbeat timeout");
        }
    };
} // namespace

// After the heartbeat is lost, an open connection notice must absorb any further notice instead of
// stacking a second window, and a new notice may open only once the first has closed.
TEST_F (DesktopEditor, ALostHeartbeatOpensConnectionLostOnceAtATime)
{
    bindTo ("127.0.0.1");
    auto& editor = openEditor();

    // The editor keeps the notice in infoWindow, so a non-null pointer here means the notice was
    // opened in response to the lost heartbeat.
    loseHeartbeat();
    ASSERT_NE (editor.infoWindow, nullptr);
    auto* first = editor.infoWindow.get();
    EXPECT_EQ (first->getName(), "Connection lost");
    EXPECT_EQ (infoMessageOf (first), juce::String (juce::CharPointer_UTF8 ("The unit stopped answering. Reconnecting\xe2\x80\xa6")))
        << "the user reads what happened, not the receiver's reason";
    EXPECT_TRUE (first->isVisible());
    EXPECT_FALSE (first->isAlwaysOnTop()) << "above its editor only, not above every program";
    EXPECT_EQ (first->getWidth(), 340);

    // A second notice while the window is open is dropped, not queued.
    editor.showConnectionLost ("Heartbeat timeout");
    // The pointer is unchanged, so the second showConnectionLost neither replaced the window nor
    // opened one beside it; numOpen confirms that only one window is counted.
    EXPECT_EQ (editor.infoWindow.get(), first);
    EXPECT_EQ (editor.windows.numOpen(), 1);

    // infoWindow is cleared at once on close, but the count in windows only falls after the
    // message loop has run, so the pump below is needed before numOpen is checked.
    closeInfoWindow (editor);
    EXPECT_EQ (editor.infoWindow, nullptr);
    MessageThread::pumpFor (20);
    EXPECT_EQ (editor.windows.numOpen(), 0);

    // Once it is closed the next notice opens a new one.
    loseHeartbeat();
    ASSERT_NE (editor.infoWindow, nullptr);
    EXPECT_EQ (editor.infoWindow->getName(), "Connection lost");
}

TEST_F (DesktopEditor, TheConnectionNoticeClosesByItselfWhenTheUnitIsBack)
{
    bindTo ("127.0.0.1");
    auto& editor = openEditor();

    loseHeartbeat();
    ASSERT_NE (editor.infoWindow, nullptr);
    EXPECT_EQ (editor.windows.numOpen(), 1);

    // Reports arrive again: the notice goes, with nothing for the user to click away.
    state().setProperty (UDP_CONNECTION_REASON, "Receiving data", nullptr);
    state().setProperty (UDP_CONNECTED, true, nullptr);
    // As with a manual close, the pointer clears immediately while the window count settles only
    // after the pump.
    EXPECT_EQ (editor.infoWindow, nullptr);
    MessageThread::pumpFor (20);
    EXPECT_EQ (editor.windows.numOpen(), 0);

    // Another message window is the user's to close: the unit's return leaves it open.
    editor.showInfoWindow ("No device", "No device responded at 10.77.9.9.\nStaying on the current device.");
    state().setProperty (UDP_CONNECTED, false, nullptr);
    state().setProperty (UDP_CONNECTED, true, nullptr);
    ASSERT_NE (editor.infoWindow, nullptr);
    EXPECT_EQ (editor.infoWindow->getName(), "No device");
    closeInfoWindow (editor);
}

// Each text goes to applyManualIp from the same bound state. Accepted texts are tried against an
// address where nothing answers, and refused texts must raise the warning alert and change
// nothing.
TEST_F (DesktopEditor, ManualAddressesAreCheckedAndTriedOrRefused)
{
    // The address tried, or nullptr when the text is refused.
    struct Case { const char* text; const char* tried; };
    const Case cases[] = {
        { "1.2.3.4", "1.2.3.4" }, { "192.168.001.010", "192.168.1.10" },
        { "1.2.3.4.5", nullptr }, { "999.1.1.1", nullptr }, { "...", nullptr },
        { "1.2.3", nullptr }, { "1.2.3.x", nullptr }, { " 1.2.3.4", nullptr }, { "", nullptr },
    };

    auto& editor = openEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The address is re-bound on every pass because an accepted case leaves currentIp empty.
        bindTo ("127.0.0.1");
        // The preset bar is marked here so that the accepted branch can detect whether the bar was
        // rebuilt.
        markPresetBar (editor);

        editor.applyManualIp (c.text);

        if (c.tried != nullptr)
        {
            // The unit is checked on the side; the notice comes when the check has failed.
            ASSERT_TRUE (MessageThread::pumpUntil ([&] { return editor.infoWindow != nullptr; }, 10000));
            // Nobody answers there (this network has only its loopback): the processor lets the address go.
            EXPECT_EQ (frontAlert(), nullptr);
            ASSERT_NE (editor.infoWindow, nullptr);
            // The normalised address (c.tried), not the typed text, is what the notice and the
            // processor are compared against.
            sva::test::expectNoDeviceNoticeAgrees (editor, *processor, c.tried);
            EXPECT_TRUE (processor->currentIp.isEmpty());
            EXPECT_FALSE (presetBarIsTheMarkedOne (editor)) << "the preset bar is rebuilt";
            closeInfoWindow (editor);
        }
        else
        {
            auto* alert = frontAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), "Invalid IP");
            EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ (alert->getDescription(), "Invalid IP. The entered IP address is not valid. Please try again.");
            EXPECT_EQ (editor.infoWindow, nullptr);
            EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "127.0.0.1") << "nothing else changes";
            // The warning has a single button, and index 0 dismisses it so that the next case
            // starts with no alert in front.
            sva::test::dismissFrontAlert (0);
        }
    }
}

TEST_F (DesktopEditor, TypingTheCurrentAddressDoesNothing)
{
    auto& editor = openEditor();

    // An empty text with no address set is the current address too.
    state().setProperty (DEVICE_IP, "", nullptr);
    editor.applyManualIp ("");
    EXPECT_EQ (frontAlert(), nullptr);

    bindTo ("127.0.0.1");
    markPresetBar (editor);
    editor.applyManualIp ("127.0.0.1");
    // The pump gives any asynchronous check or alert a chance to surface before the test asserts
    // that nothing appeared.
    MessageThread::pumpFor (10);
    EXPECT_EQ (frontAlert(), nullptr);
    EXPECT_EQ (editor.infoWindow, nullptr);
    EXPECT_TRUE (presetBarIsTheMarkedOne (editor)) << "nothing rebuilt";
    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "127.0.0.1");
}

TEST_F (DesktopEditor, TheAddressDialogOffersTheCurrentAddressAndCancelChangesNothing)
{
    bindTo ("127.0.0.1");
    auto& editor = openEditor();

    // The menu handler is called directly with the item id, with no popup involved.
    editor.handleMenuResult (SVAEditor::setIpItemId);
    auto* dialog = frontAlert();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Set IP Address");
    EXPECT_EQ (dialog->getAlertType(), juce::MessageBoxIconType::NoIcon);
    ASSERT_NE (dialog->getTextEditor ("text"), nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("text"), "127.0.0.1");
    // A password character of 0 means the typed address is shown as plain text.
    EXPECT_EQ (dialog->getTextEditor ("text")->getPasswordCharacter(), 0);
    EXPECT_EQ (dialog->getNumButtons(), 2);

    // Cancel, even with an empty field: no warning, no change.
    dialog->getTextEditor ("text")->setText ("");
    // Button index 0 is Cancel. Even though the field was emptied, no "Invalid IP" warning
    // follows, so the text is only validated on OK.
    sva::test::dismissFrontAlert (0);
    EXPECT_EQ (frontAlert(), nullptr) << "Cancel showed something";
    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "127.0.0.1");
    EXPECT_EQ (editor.infoWindow, nullptr);

    // OK hands the text on.
    editor.handleMenuResult (SVAEditor::setIpItemId);
    ASSERT_NE (frontAlert(), nullptr);
    frontAlert()->getTextEditor ("text")->setText ("1.2.3.x");
    // Button index 1 is OK. The text "1.2.3.x" then reaches the same validation as applyManualIp
    // and raises the "Invalid IP" warning.
    sva::test::dismissFrontAlert (1);
    ASSERT_NE (frontAlert(), nullptr);
    EXPECT_EQ (frontAlert()->getName(), "Invalid IP");
    sva::test::dismissFrontAlert (0);
}

TEST_F (DesktopEditor, ShowIpTellsTheAddress)
{
    bindTo ("127.0.0.1");
    auto& editor = openEditor();

    editor.handleMenuResult (SVAEditor::showIpItemId);
    auto* box = frontAlert();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "IP Address");
    EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::InfoIcon);
    // The description holds the title followed by the message, which here is the bound address.
    EXPECT_EQ (box->getDescription(), "IP Address. 127.0.0.1");
    sva::test::dismissFrontAlert (0);
}

TEST_F (DesktopEditor, ShowIpWithNoUnitSaysSoAndWhatThePanelSays)
{
    auto& editor = openEditor();
    // No bindTo was called, so DEVICE_IP is empty and the box must explain that instead of showing
    // an address.
    ASSERT_TRUE (state().getProperty (DEVICE_IP).toString().isEmpty());

    editor.handleMenuResult (SVAEditor::showIpItemId);
    auto* box = frontAlert();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "IP Address");
    const auto text = box->getDescription();
    EXPECT_TRUE (text.contains ("No unit is connected, so there is no address to show.")) << text;
    const auto panel = editor.linkDisplay->getStatus().detail;
    ASSERT_TRUE (panel.isNotEmpty());
    // The box must quote the connection panel's current detail line word for word, so the two can
    // never disagree.
    EXPECT_TRUE (text.contains (panel)) << text << " | " << panel;
    sva::test::dismissFrontAlert (0);
}

TEST_F (DesktopEditor, EachAboutChoiceOpensAnotherAboutWindow)
{
    // The serial is set before the editor opens, and the about content must show it with its
    // "Device Serial: " prefix.
    state().setProperty (SERIAL, "SV24000137", nullptr);
    auto& editor = openEditor();

    editor.handleMenuResult (SVAEditor::aboutItemId);
    editor.handleMenuResult (SVAEditor::aboutItemId);
    // Two menu choices give two windows, so an already open about window is not reused.
    EXPECT_EQ (editor.windows.numOpen(), 2);

    int found = 0;
    // The search runs over every top-level desktop component, so each AboutUs window is found
    // whichever one is in front.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* about = dynamic_cast<AboutUs*> (juce::Desktop::getInstance().getComponent (i)))
        {
            ++found;
            EXPECT_EQ (about->getName(), "About Us");
            auto* content = dynamic_cast<AboutUsContent*> (about->getContentComponent());
            ASSERT_NE (content, nullptr);
            EXPECT_EQ (content->serialText, "Device Serial: SV24000137");
            EXPECT_EQ (content->versionText, "Version: 2.0.3");
        }
    EXPECT_EQ (found, 2);
}

TEST_F (DesktopEditor, ClosingTheEditorClosesItsWindowsAndTheDialogReachesNothing)
{
    bindTo ("127.0.0.1");
    auto& editor = openEditor();
    loseHeartbeat();
    editor.handleMenuResult (SVAEditor::aboutItemId);
    editor.handleMenuResult (SVAEditor::setIpItemId);
    ASSERT_NE (frontAlert(), nullptr);
    frontAlert()->getTextEditor ("text")->setText ("1.2.3.x");
    // exitModalState(1) stands for pressing OK, but the dialog's result callback runs later from
    // the message loop.
    frontAlert()->exitModalState (1);   // OK pressed; the callback is still on its way

    // The editor is closed before that callback has run. The pump then delivers the callback, and
    // it must neither raise the warning for "1.2.3.x" nor change the address.
    closeWindow();
    MessageThread::pumpFor (50);
    EXPECT_EQ (frontAlert(), nullptr) << "the answer reached the closed editor";
    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "127.0.0.1");
}

TEST_F (DesktopEditor, TheMenuOpensAtTheButtonAndADismissalChangesNothing)
{
    bindTo ("127.0.0.1");
    auto& editor = openEditor();
    // The editor is put on the desktop so that showMenu has an on-screen button to place the popup
    // at.
    editor.addToDesktop (0);
    editor.setVisible (true);

    MessageThread::pumpFor (50);
    // The menu is detected as one extra desktop component, so the component count is taken before
    // the menu opens.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    editor.showMenu();
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return juce::Desktop::getInstance().getNumComponents() > windowsBefore; }, 3000))
        << "no menu window appeared";
    ASSERT_NE (editor.menu, nullptr);
    ASSERT_NE (editor.menuOptions, nullptr);
    // dismissAllActiveMenus returns true only if a menu was active, which proves that the popup
    // was really shown.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu was shown";
    MessageThread::pumpFor (50);

    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "127.0.0.1");
    // A dismissal yields no item, so no window, alert or address change may follow it.
    EXPECT_EQ (editor.windows.numOpen(), 0);
    EXPECT_EQ (frontAlert(), nullptr);
    editor.removeFromDesktop();
}
