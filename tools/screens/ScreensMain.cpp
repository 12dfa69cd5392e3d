// sva-screens: the real editor window on an X display, taken through the link's states and its dialogs,
// each written as a PNG of the whole screen, at scale 1 and 2. Started by tools/screenshots.sh, which gives
// it a private network namespace holding only its loopback, a simulated unit on 127.0.0.1 and a virtual X
// server with a window manager.
//
//   sva-screens OUTPUT_FOLDER UNIT_PID REPORT_PORT [--quick]      (--quick: the long silence lasts 10 s, not 60)
#include "plugin/editor/WrappedSVAEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <memory>

namespace
{
    juce::File outputFolder;
    pid_t unitPid = 0;

    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
            pump (50);
        return condition();
    }

    /** The whole screen as the X server shows it, into OUTPUT_FOLDER/name.png. */
    void shoot (const juce::String& name)
    {
        pump (400);
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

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

        const auto file = outputFolder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        std::cout << (out.openedOk() && png.writeImageToStream (picture, out) ? "wrote " : "FAILED ") << file.getFullPathName() << "\n";
    }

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

        kill (unitPid, SIGSTOP);
        pumpUntil ([&] { return kindOf (window) == LinkStatus::Kind::silent; }, 20000);
        pump (5000);
        shoot (prefix + "silent-5s");
        pump (quick ? 5000 : 55000);
        shoot (prefix + (quick ? "silent-10s" : "silent-60s"));
        kill (unitPid, SIGCONT);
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
    if (argc < 4)
    {
        std::cerr << "usage: sva-screens OUTPUT_FOLDER UNIT_PID REPORT_PORT [--quick]  (run it through tools/screenshots.sh)\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    WrappedSVAEditor::registerAsProcessorsEditor();
    outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    outputFolder.createDirectory();
    unitPid = (pid_t) std::atoi (argv[2]);
    const bool quick = argc > 4 && juce::String (argv[4]) == "--quick";

    for (const double scale : { 1.0, 2.0 })
        runAtScale (scale, std::atoi (argv[3]), quick);

    kill (unitPid, SIGCONT);
    return 0;
}
