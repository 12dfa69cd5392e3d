#include "tools/snapshots/EditorSnapshots.h"
#include "plugin/editor/WrappedSVAEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"

#include <functional>
#include <iostream>
#include <memory>

namespace sva::snapshots
{

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool ok = out.openedOk() && png.writeImageToStream (image, out);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << " (" << image.getWidth() << "x"
              << image.getHeight() << ")\n";
    return ok;
}

namespace
{
    void runMessageLoopFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** A processor in the state a user would see: knobs at some values, one held by the unit's front panel
        when a unit is bound. */
    void prepare (MVW::PluginProcessor& processor, bool green, bool bound)
    {
        auto& state = processor.apvts.state;
        processor.apvts.getParameter ("sva_style_green")->setValueNotifyingHost (green ? 1.0f : 0.0f);

        const std::pair<const char*, float> values[] = { { "2", 60.0f }, { "4", 127.5f }, { "6", 200.0f },
                                                         { "1", 255.0f }, { "3", 40.0f }, { "5", 90.0f } };
        for (const auto& [id, value] : values)
            if (auto* parameter = processor.apvts.getParameter (id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

        if (bound)
        {
            // The unit's front panel holds the Mix knob.
            auto node = state.getChildWithProperty ("id", "6");
            juce::ValueTree flag (MANUAL_OVERRIDE);
            flag.setProperty (MANUAL_OVERRIDE, true, nullptr);
            node.appendChild (flag, nullptr);

            state.setProperty (SERIAL, "SV24000137", nullptr);
            state.setProperty (DEVICE_IP, "10.77.0.2", nullptr);
            state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
        }
        else
        {
            state.setProperty (DEVICE_IP, "", nullptr);
            state.setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
        }
    }

    bool renderOne (const juce::File& folder, bool green, bool bound, double scale)
    {
        MVW::PluginProcessor processor;
        prepare (processor, green, bound);

        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
        window->setSize (juce::roundToInt (1140 * scale), juce::roundToInt (246 * scale));
        runMessageLoopFor (50);

        const auto name = juce::String ("editor_") + (green ? "green" : "blue") + (bound ? "_bound" : "_searching")
                        + (scale != 1.0 ? "_" + juce::String (scale, 0) + "x" : juce::String()) + ".png";
        const bool ok = writePng (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f),
                                  folder.getChildFile (name));
        window.reset();
        return ok;
    }
} // namespace

namespace
{
    /** The bound green editor with the link in one of its states, as the receiver and the search leave the
        state tree in it. */
    bool renderLinkState (const juce::File& folder, const juce::String& name,
                          const std::function<void (juce::ValueTree&)>& setUp, bool searching = false)
    {
        MVW::PluginProcessor processor;
        prepare (processor, true, true);

        // A lost heartbeat would open a message window, which needs a display: the state is set before the
        // editor opens. A search is started last, so that the processor's own search (which finds nothing
        // here) cannot end it before the picture is taken; the editor follows the tree at once.
        if (! searching)
            setUp (processor.apvts.state);

        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
        runMessageLoopFor (50);

        if (searching)
            setUp (processor.apvts.state);

        const bool ok = writePng (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f),
                                  folder.getChildFile ("editor_link_" + name + ".png"));
        window.reset();
        return ok;
    }
} // namespace

bool renderLinkStates (const juce::File& folder)
{
    WrappedSVAEditor::registerAsProcessorsEditor();
    bool ok = true;
    ok &= renderLinkState (folder, "live", [] (juce::ValueTree& state)
    {
        state.setProperty (UDP_CONNECTION_REASON, "Receiving data", nullptr);
        state.setProperty (UDP_CONNECTED, true, nullptr);
    });
    ok &= renderLinkState (folder, "waiting", [] (juce::ValueTree&) {});
    ok &= renderLinkState (folder, "silent", [] (juce::ValueTree& state)
    {
        state.setProperty (UDP_CONNECTION_REASON, "Heartbeat timeout", nullptr);
        state.setProperty (UDP_CONNECTED, false, nullptr);
    });
    ok &= renderLinkState (folder, "port_busy", [] (juce::ValueTree& state)
    {
        state.setProperty (DEVICE_PORT, 4040, nullptr);
        state.setProperty (REPORT_PORT_BUSY, 4040, nullptr);
    });
    ok &= renderLinkState (folder, "searching", [] (juce::ValueTree& state)
    {
        state.setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    }, true);
    ok &= renderLinkState (folder, "no_unit", [] (juce::ValueTree& state)
    {
        state.setProperty (SERIAL, "", nullptr);
        state.setProperty (DEVICE_IP, "", nullptr);
    });
    return ok;
}

bool renderEditors (const juce::File& folder)
{
    WrappedSVAEditor::registerAsProcessorsEditor();
    bool ok = true;
    for (const bool green : { true, false })
        for (const bool bound : { false, true })
            ok &= renderOne (folder, green, bound, 1.0);

    ok &= renderOne (folder, true, true, 2.0);
    return ok;
}

} // namespace sva::snapshots
