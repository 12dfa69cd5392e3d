#pragma once

#include "plugin/editor/SVAEditor.h"
#include "plugin/editor/WrappedSVAEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#include <memory>

namespace sva::test
{

/** A processor built on the message thread (inside the test's private network namespace, where its
    searches find nothing) and the editor-settings file redirected into a fresh folder of the test's own,
    so that no test reads or writes the machine-wide file. */
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** The wrapper as the host gets it from createEditor. */
    WrappedSVAEditor& openWindow();
    SVAEditor& openEditor() { return openWindow().svaEditor; }
    void closeWindow();

    juce::ValueTree& state() { return processor->apvts.state; }

    /** Sets DEVICE_IP and DEVICE_FINDER_SEARCHING as a finished search leaves them. */
    void bindTo (const juce::String& address);

    /** Sets UDP_CONNECTED (and its reason) as the receiver does when the unit's reports start or stop. The
        processor probes the unit on each such change and lets one go that does not answer; no unit answers on
        this network, so the probe is made to concern a binding that is not the current one. */
    void reportsArrive (bool arriving = true, const juce::String& reason = {});

    /** bindTo, and the unit's reports arrive: the panel is live. */
    void bindLive (const juce::String& address);

    /** Fills the device list the way the broadcaster does after a search. */
    void listUnits (const juce::StringArray& addresses, const juce::StringArray& serials);

    void setParameter (const juce::String& id, float normalisedValue);
    float normalisedValue (const juce::String& id);

    /** The settings file the editor writes here. */
    juce::File settingsFile() const { return settingsFolder.getChildFile ("SVA.settings"); }

    /** Writes a settings file holding the scale as the given text. */
    void storeScaleText (const juce::String& text);

    /** "scaleFactor" as the file on disk holds it, or an empty text. */
    juce::String scaleOnDisk() const;

    juce::File settingsFolder;
    std::unique_ptr<MVW::PluginProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> window;
};

/** While it lives, every resize counts as one the user makes (dragging the host's window frame), as the
    pointer held down would tell on a desktop. */
struct UserResizes
{
    UserResizes() { WrappedSVAEditor::resizeIsTheUsers = [] (const WrappedSVAEditor&) { return true; }; }
    ~UserResizes() { WrappedSVAEditor::resizeIsTheUsers = previous; }

    std::function<bool (const WrappedSVAEditor&)> previous = WrappedSVAEditor::resizeIsTheUsers;
};

/** Marks the editor's current preset bar, so that a rebuilt bar can be told from it: comparing addresses
    cannot, since a new bar may be allocated where the old one was. */
inline void markPresetBar (SVAEditor& editor)
{
    editor.presetPanel->setComponentID ("sva-test-marked-preset-bar");
}

/** Whether the editor still shows the bar that markPresetBar marked. */
inline bool presetBarIsTheMarkedOne (const SVAEditor& editor)
{
    return editor.presetPanel != nullptr && editor.presetPanel->getComponentID() == "sva-test-marked-preset-bar";
}

/** Renders a component as it appears on screen, at scale 1. */
juce::Image snapshotOf (juce::Component& component);

/** The mean brightness (0..1) of an image. */
double meanBrightness (const juce::Image& image);

/** Whether two images have the same size and pixels. */
bool samePixels (const juce::Image& a, const juce::Image& b);

} // namespace sva::test
