#pragma once

#include "plugin/editor/OverrideLED.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace MVW
{

/** One rotary knob of the editor: a slider (drawn by the editor's LookAndFeelSlider) with the override mark
    in its bottom-right corner. While the MANUAL_OVERRIDE flag under the knob's PARAM node is true, the mark
    shows and the slider refuses the user's input; host automation and the unit's reports still move it
    through its parameter attachment.

    The knob shows the flag as it is when built, reacts to the MANUAL_OVERRIDE child being added (the unit's
    first report for the knob adds it already set) and to every change of it. Built with the live state tree
    as well (the AudioProcessorValueTreeState's own `state` member), it also follows its parameter's new
    PARAM node when a preset load replaces the tree. */
class SliderWithOverrideLED : public juce::Component,
                              public juce::ValueTree::Listener
{
public:
    /** Follows the given PARAM node for the knob's lifetime. */
    explicit SliderWithOverrideLED (juce::ValueTree& paramNode);

    /** Follows the PARAM node, and after the live state tree is replaced, the node of the same "id" in the
        new tree. `liveState` must be the tree object that gets replaced and must outlive the knob. */
    SliderWithOverrideLED (juce::ValueTree& paramNode, juce::ValueTree& liveState);

    ~SliderWithOverrideLED() override;

    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    /** Moves the knob to another PARAM node and shows that node's flag. */
    void followParamNode (juce::ValueTree newParamNode);

    /** Whether the mark is shown (and the slider refuses input). */
    bool isOverrideShown() const { return led.isVisible(); }

    juce::Slider slider;
    OverrideLED led;
    juce::ValueTree paramNode;

private:
    /** Hears the replacement of the whole state tree; property changes there are not the knob's business. */
    struct TreeReplacementWatcher : juce::ValueTree::Listener
    {
        explicit TreeReplacementWatcher (SliderWithOverrideLED& knobToTell) : knob (knobToTell) {}
        void valueTreeRedirected (juce::ValueTree& newTree) override;
        SliderWithOverrideLED& knob;
    };

    void showOverride (bool overridden);
    static bool currentFlagOf (const juce::ValueTree& node);

    const juce::String parameterId;
    juce::ValueTree* liveStateTree = nullptr;
    TreeReplacementWatcher replacementWatcher { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderWithOverrideLED)
};

} // namespace MVW
