#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A titled horizontal slider (0 to 10, shown without decimals) bound both ways to one property of the
    state tree. Slider to tree: every change of the slider is written as a double. Tree to slider: a change
    of the property moves the slider, whose change is then written back, so a value outside 0 to 10 comes
    back clamped unless the slider already stood at the clamped value.

    It listens to the AudioProcessorValueTreeState's own `state` member, which keeps its listeners when a
    preset load replaces the tree. Slider notifications arrive later on the message thread; one that is
    still pending when the slider is destroyed is dropped. */
class LabeledSlider : public juce::GroupComponent,
                      public juce::ValueTree::Listener
{
public:
    LabeledSlider (juce::Identifier property, juce::AudioProcessorValueTreeState& state);
    ~LabeledSlider() override;

    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Moves the slider to the tree's current value of the property. */
    void refreshFromState();

    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxBelow };
    juce::AudioProcessorValueTreeState& apvts;
    juce::Identifier propertyId;

private:
    // Made on the message thread with the slider, copied by calls posted from other threads.
    juce::Component::SafePointer<LabeledSlider> selfReference { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledSlider)
};
