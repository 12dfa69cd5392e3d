#pragma once

#include "plugin/presets/PresetManager.h"
#include "plugin/processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sva::test
{

/** A processor that records what reaches its parameter listener (the path that forwards values to the
    unit) and its state-tree listener, and otherwise behaves as the shipped one. */
class RecordingProcessor : public MVW::PluginProcessor
{
public:
    struct ParameterChange { juce::String id; float value; };

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    juce::CriticalSection lock;
    std::vector<ParameterChange> parameterChanges;
    juce::Array<juce::Identifier> changedProperties;
    int redirects = 0;
};

/** A processor built on the message thread, its preset manager and the presets folder in the temporary
    Documents folder that the test harness has set up. The folder is emptied before and after each test. */
class PresetFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    Service::PresetManager& manager() { return *processor->presetManager; }
    juce::ValueTree& state() { return processor->apvts.state; }
    juce::File presetsFolder() const;

    void setParameter (const juce::String& id, float plainValue);
    float parameter (const juce::String& id);

    /** Writes a file below the presets folder, creating its folders. */
    juce::File writePresetFile (const juce::String& relativePath, const juce::String& text);

    /** The whole state as XML text, for before/after comparisons. */
    juce::String stateAsText();

    std::unique_ptr<RecordingProcessor> processor;
};

} // namespace sva::test
