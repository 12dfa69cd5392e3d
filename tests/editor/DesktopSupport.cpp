/*
 * Helpers for editor tests on a virtual X display. They silence X errors, find and dismiss the
 * front alert, read an info window's message, and check that the "No device" notice agrees with
 * the link panel and the processor's binding. DesktopEditorFixture wraps EditorFixture: it
 * requires a primary display before set-up and points the editor's work area at openingWorkArea.
 * After tear-down it pumps the message loop, then checks that no modal component or desktop window
 * remains.
 */
#include "tests/editor/DesktopSupport.h"
#include "tests/support/MessageThread.h"

#include <dlfcn.h>

namespace sva::test
{

void ignoreXErrors()
{
    // The virtual X server runs no window manager, so the atoms that one creates do not exist and JUCE's
    // queries for them fail; Xlib's default error handler would end the process (a host installs its own).
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    // The library and symbol are looked up at run time; if either is missing, nothing is
    // installed. The handler returns 0 for every error, so each one is dropped.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

juce::AlertWindow* frontAlert()
{
    // Index 0 is the topmost modal component. Any other kind of modal component gives null.
    return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
}

juce::String infoMessageOf (juce::Component* window)
{
    if (auto* document = dynamic_cast<juce::DocumentWindow*> (window))
        if (auto* content = dynamic_cast<InfoWindowContent*> (document->getContentComponent()))
            return content->message;
    return {};
}

void dismissFrontAlert (int result)
{
    if (auto* alert = frontAlert())
        alert->exitModalState (result);

    // The pump runs even when there was no alert, so callbacks queued earlier are still delivered.
    MessageThread::pumpFor (30);
}

void expectNoDeviceNoticeAgrees (SVAEditor& editor, const MVW::PluginProcessor& processor, const juce::String& address)
{
    ASSERT_NE (editor.infoWindow, nullptr);
    EXPECT_EQ (editor.infoWindow->getName(), "No device");
    const auto message = infoMessageOf (editor.infoWindow.get());
    EXPECT_TRUE (message.startsWith ("No device responded at " + address + ".\n")) << message;

    const auto status = editor.linkDisplay->getStatus();
    // Being bound means the processor has a non-empty currentIp.
    const bool bound = processor.currentIp.isNotEmpty();
    // noUnit and searching are the two panel kinds that name no unit; every other kind counts as
    // showing one.
    const bool panelShowsAUnit = status.kind != LinkStatus::Kind::noUnit && status.kind != LinkStatus::Kind::searching;
    EXPECT_EQ (panelShowsAUnit, bound) << "the panel says " << status.headline << " while the plug-in is bound to \""
                                       << processor.currentIp << "\"";

    if (bound)
    {
        // The notice must end with the panel's own unit text, so both name the unit the same way.
        EXPECT_TRUE (message.endsWith ("Staying on " + status.unitText + ".")) << message;
    }
    else
    {
        EXPECT_TRUE (! message.contains ("Staying") && message.containsIgnoreCase ("looking")) << message;
        // The panel's detail line must appear word for word in the notice.
        EXPECT_TRUE (message.contains (status.detail)) << message << " | the panel says: " << status.detail;
    }
}

void DesktopEditorFixture::SetUp()
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "no display: run this program under xvfb-run";
    EditorFixture::SetUp();
    // Window placement in these tests then depends only on openingWorkArea.
    WrappedSVAEditor::workAreaSource = [] { return WrappedSVAEditor::openingWorkArea(); };
}

void DesktopEditorFixture::TearDown()
{
    EditorFixture::TearDown();
    // Pumping first lets windows and dialogs closed during tear-down finish going away before they
    // are counted.
    MessageThread::pumpFor (30);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "a dialog was left behind";
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0) << "a window was left behind";
}

WrappedSVAEditor& DesktopEditorFixture::showWindowAt (juce::Point<int> topLeft)
{
    auto& shown = openWindow();
    shown.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    shown.setTopLeftPosition (topLeft);
    shown.setVisible (true);
    // 300 ms gives the peer time to appear and settle before the test reads the window's position.
    MessageThread::pumpFor (300);
    return shown;
}

void DesktopEditorFixture::closeInfoWindow (SVAEditor& editor)
{
    // closeButtonPressed runs the window's own close handling. A null infoWindow, or one that is
    // not a DocumentWindow, is left alone.
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (editor.infoWindow.get()))
        window->closeButtonPressed();
}

} // namespace sva::test
