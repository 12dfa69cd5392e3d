// The standalone program: the framework's standalone window around the plug-in, opened on the audio device's
// outputs only. The program is the unit's remote control and processes no audio; with an input open, the
// plug-in's pass-through would play the microphone into the speakers, so the framework would mute the input
// and lay a banner saying so across the top of the window on every start. Without an input there is no loop
// to guard against and nothing to mute: the audio settings list outputs alone.
// Ended by SIGTERM or SIGINT (Ctrl-C, a time limit), it closes as when its user closes it, so its settings
// and the device list are written as on every clean close.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "platform/TerminationSignals.h"

#include <memory>

namespace
{

/** Keeps a window that changes its size on the screen it is on. The window opens where it was last closed,
    and its editor then takes the size that fits that screen: on a smaller screen than before, the place
    it was closed at may leave part of it outside. */
class KeepOnScreen : public juce::ComponentListener
{
public:
    void componentMovedOrResized (juce::Component& window, bool, bool wasResized) override
    {
        if (! wasResized || ! window.isOnDesktop())
            return;

        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
        if (display == nullptr)
            return;

        const auto bounds = window.getBounds();
        const auto inside = bounds.constrainedWithin (display->userArea);
        if (inside.getPosition() != bounds.getPosition())
            window.setTopLeftPosition (inside.getPosition());
    }
};

class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // Where the framework's own standalone keeps its settings: ~/.config/SollvaraV2.settings on Linux,
        // %APPDATA%\SollvaraV2\SollvaraV2.settings on Windows.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Installed once the message loop exists, whose own Ctrl-C handling it replaces: the request is
        // carried out on the message thread like a close of the window.
        signals = std::make_unique<sva::platform::TerminationSignals> ([]
        {
            juce::MessageManager::callAsync ([]
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        });

        juce::Array<juce::StandalonePluginHolder::PluginInOuts> outputsOnly;
        outputsOnly.add ({ 0, 2 });
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false, juce::String(), nullptr, outputsOnly);
        window->addComponentListener (&keepOnScreen);
        keepOnScreen.componentMovedOrResized (*window, false, true);
        window->setVisible (true);
    }

    void shutdown() override
    {
        if (window != nullptr)
            window->removeComponentListener (&keepOnScreen);
        window = nullptr; // writes the window's place and the audio set-up into the settings
        properties.saveIfNeeded();
        signals = nullptr;
    }

    void systemRequestedQuit() override
    {
        // The plug-in's state (and with it the device list) is saved first, as the window's close button does.
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // A dialog was open: it goes first, then the request is made again.
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }

        quit();
    }

private:
    juce::ApplicationProperties properties;
    KeepOnScreen keepOnScreen;
    std::unique_ptr<sva::platform::TerminationSignals> signals;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

} // namespace

JUCE_CREATE_APPLICATION_DEFINE (StandaloneApp)
