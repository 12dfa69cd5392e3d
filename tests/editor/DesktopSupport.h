#pragma once

#include "plugin/editor/InfoWindow.h"
#include "plugin/editor/InfoWindowContent.h"
#include "tests/editor/EditorFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sva::test
{

/** Lets the program survive the virtual X server's missing window manager (see DesktopSupport.cpp). */
void ignoreXErrors();

/** The message box or dialog in front, if it is one of the framework's alert windows. */
juce::AlertWindow* frontAlert();

/** The text of the window's InfoWindowContent, or an empty text. */
juce::String infoMessageOf (juce::Component* window);

/** Ends the front alert window's modal state with a result, as its button would, and lets the message
    loop deliver the callback. */
void dismissFrontAlert (int result);

/** Checks the "No device" notice after a chosen address did not answer against the panel and the plug-in:
    it names the address, and says it stays on the unit exactly when the plug-in is still bound to one (and
    then which, as the readout names it); otherwise it says the plug-in looks for one, as the readout does. */
void expectNoDeviceNoticeAgrees (SVAEditor& editor, const MVW::PluginProcessor& processor, const juce::String& address);

/** The editor fixture on the virtual display: refuses to run without one, and checks after each test that
    no dialog or window was left behind. */
class DesktopEditorFixture : public EditorFixture
{
protected:
    static void SetUpTestSuite() { ignoreXErrors(); }

    void SetUp() override;
    void TearDown() override;

    /** The editor window on the desktop with its top-left corner at the given point. */
    WrappedSVAEditor& showWindowAt (juce::Point<int> topLeft);

    /** Closes the editor's message window as its close button would. */
    static void closeInfoWindow (SVAEditor& editor);
};

} // namespace sva::test
