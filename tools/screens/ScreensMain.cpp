// sva-screens: the real editor window on a desktop, taken through the link's states and its dialogs, each
// written as a PNG of the whole screen, at scale 1 and 2. Started by tools/screenshots.sh (Linux) or
// tools/screenshots-wine.sh (the Windows build under Wine), which give it a private network namespace holding
// only its loopback, a simulated unit on 127.0.0.1 and a virtual X server with a window manager.
//
//   sva-screens OUTPUT_FOLDER UNIT_PID REPORT_PORT [--quick]     Linux: stops the unit and shoots the screen itself
//   sva-screens REQUEST_FILE REPORT_PORT [--quick]               Windows: asks a helper beside Wine to do both
//   sva-screens --shoot FILE.png                                 Linux: the whole screen into one file, for that helper
// (--quick: the long silence lasts 10 s, not 60)
#include "plugin/editor/WrappedSVAEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"

#if ! JUCE_WINDOWS
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
 #include <csignal>
#endif

#include <functional>
#include <iostream>
#include <memory>

namespace
{
    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
            pump (50);
        return condition();
    }

#if ! JUCE_WINDOWS
    /** The whole screen as the X server shows it, into a PNG file. */
    bool writeScreen (const juce::File& file)
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;

        const auto root = DefaultRootWindow (display);
        XWindowAttributes attributes;
        XGetWindowAttributes (display, root, &attributes);
        juce::Image picture (juce::Image::RGB, attributes.width, attributes.height, false);
        if (auto* image = XGetImage (display, root, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap))
        {
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                    picture.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | (XGetPixel (image, x, y) & 0xffffffu))));
            XDestroyImage (image);
        }
        XCloseDisplay (display);

        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (picture, out);
    }

    /** Stops and resumes the simulated unit by signals, and shoots the screen in this process. */
    struct Stage
    {
        juce::File outputFolder;
        pid_t unitPid = 0;

        void silenceUnit (bool silent) { kill (unitPid, silent ? SIGSTOP : SIGCONT); }

        void shoot (const juce::String& name)
        {
            pump (400);
            const auto file = outputFolder.getChildFile (name + ".png");
            std::cout << (writeScreen (file) ? "wrote " : "FAILED ") << file.getFullPathName() << "\n";
        }
    };
#else
    /** A Windows program under Wine can neither signal the Linux unit nor read the X server: it appends
        numbered requests ("N stop", "N cont", "N shoot NAME") to a file, and the helper script beside Wine
        carries each out and appends its number to the file named like it with ".done". */
    struct Stage
    {
        juce::File requests;
        int sent = 0;

        void request (const juce::String& what)
        {
            ++sent;
            requests.appendText (juce::String (sent) + " " + what + "\n", false, false, "\n");
            const auto done = requests.withFileExtension (requests.getFileExtension() + ".done");
            const bool answered = pumpUntil ([&] { return juce::StringArray::fromLines (done.loadFileAsString()).contains (juce::String (sent)); }, 30000);
            std::cout << (answered ? "done: " : "NO ANSWER: ") << what << std::endl;
        }

        void silenceUnit (bool silent) { request (silent ? "stop" : "cont"); }

        void shoot (const juce::String& name)
        {
            pump (400);
            request ("shoot " + name);
        }
    };
#endif

    Stage stage;

    void shoot (const juce::String& name) { stage.shoot (name); }

    LinkStatus::Kind kindOf (WrappedSVAEditor& window) { return window.svaEditor.linkDisplay->getStatus().kind; }

    void closeDialogs (WrappedSVAEditor& window)
    {
        while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        {
            modal->exitModalState (0);
            pump (100);
        }
        window.svaEditor.windows.closeAll();
        pump (200);
    }

    /** One editor window at one scale, through every state and dialog. */
    void runAtScale (double scale, int reportPort, bool quick)
    {
        const auto prefix = "scale" + juce::String ((int) scale) + "-";
        const auto settings = juce::File (juce::SystemStats::getEnvironmentVariable (WrappedSVAEditor::settingsFolderVariable, {}));
        settings.createDirectory();
        settings.getChildFile ("SVA.settings").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"scaleFactor\" val=\""
                                                               + juce::String (scale) + "\"/>\n</PROPERTIES>\n");

        auto processor = std::make_unique<MVW::PluginProcessor>();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        auto& window = dynamic_cast<WrappedSVAEditor&> (*editor);
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
        window.setName ("SollvaraV2");
        window.setTopLeftPosition (20, 40);
        window.setVisible (true);
        pumpUntil ([&] { return kindOf (window) == LinkStatus::Kind::noUnit; }, 15000);
        shoot (prefix + "no-unit");

        window.svaEditor.applyManualIp ("127.0.0.1");
        pumpUntil ([&] { return kindOf (window) == LinkStatus::Kind::live; }, 20000);
        shoot (prefix + "bound");

        stage.silenceUnit (true);
        pumpUntil ([&] { return kindOf (window) == LinkStatus::Kind::silent; }, 20000);
        pump (5000);
        shoot (prefix + "silent-5s");
        pump (quick ? 5000 : 55000);
        shoot (prefix + (quick ? "silent-10s" : "silent-60s"));
        stage.silenceUnit (false);
        pumpUntil ([&] { return kindOf (window) == LinkStatus::Kind::live; }, 30000);
        shoot (prefix + "back");

        // Every dialog, each closed before the next.
        processor->presetManager->savePreset ("Hall");
        auto& editorSurface = window.svaEditor;
        const std::pair<const char*, std::function<void()>> dialogs[] = {
            { "ip-address", [&] { editorSurface.handleMenuResult (SVAEditor::showIpItemId); } },
            { "set-ip", [&] { editorSurface.handleMenuResult (SVAEditor::setIpItemId); } },
            { "invalid-ip", [&] { editorSurface.applyManualIp ("999.1.1.1"); } },
            { "about", [&] { editorSurface.handleMenuResult (SVAEditor::aboutItemId); } },
            { "save-preset", [&] { editorSurface.presetPanel->buttonClicked (dynamic_cast<juce::Button*> (editorSurface.presetPanel->getChildren()[0])); } },
            { "replace-preset", [&] { editorSurface.presetPanel->saveUnderName ("Hall"); } },
            { "delete-preset", [&] { editorSurface.presetPanel->deleteCurrentPreset(); } },
            { "no-device", [&] { editorSurface.applyManualIp ("10.77.250.250");
                                 pumpUntil ([&] { return editorSurface.infoWindow != nullptr; }, 15000); } },
        };
        for (const auto& [name, open] : dialogs)
        {
            open();
            shoot (prefix + name);
            closeDialogs (window);
        }

        editor.reset();
        processor.reset();
        pump (300);

        // Another program holds the unit's report port: the panel says so.
        juce::DatagramSocket holder (false);
        holder.bindToPort (reportPort);
        processor = std::make_unique<MVW::PluginProcessor>();
        editor.reset (processor->createEditor());
        auto& busyWindow = dynamic_cast<WrappedSVAEditor&> (*editor);
        busyWindow.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        busyWindow.setTopLeftPosition (20, 40);
        busyWindow.setVisible (true);
        busyWindow.svaEditor.applyManualIp ("127.0.0.1");
        pumpUntil ([&] { return kindOf (busyWindow) == LinkStatus::Kind::reportPortBusy; }, 20000);
        shoot (prefix + "port-busy");
        editor.reset();
        processor.reset();
        pump (300);
    }
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    WrappedSVAEditor::registerAsProcessorsEditor();
    const auto here = juce::File::getCurrentWorkingDirectory();

#if ! JUCE_WINDOWS
    if (argc == 3 && juce::String (argv[1]) == "--shoot")
        return writeScreen (here.getChildFile (argv[2])) ? 0 : 1;

    if (argc < 4)
    {
        std::cerr << "usage: sva-screens OUTPUT_FOLDER UNIT_PID REPORT_PORT [--quick]  (run it through tools/screenshots.sh)\n";
        return 2;
    }

    stage.outputFolder = here.getChildFile (argv[1]);
    stage.outputFolder.createDirectory();
    stage.unitPid = (pid_t) std::atoi (argv[2]);
    const int reportPort = std::atoi (argv[3]);
    const bool quick = argc > 4 && juce::String (argv[4]) == "--quick";
#else
    if (argc < 3)
    {
        std::cerr << "usage: sva-screens REQUEST_FILE REPORT_PORT [--quick]  (run it through tools/screenshots-wine.sh)\n";
        return 2;
    }

    stage.requests = here.getChildFile (argv[1]);
    const int reportPort = std::atoi (argv[2]);
    const bool quick = argc > 3 && juce::String (argv[3]) == "--quick";
#endif

    for (const double scale : { 1.0, 2.0 })
        runAtScale (scale, reportPort, quick);

    stage.silenceUnit (false);
    return 0;
}
