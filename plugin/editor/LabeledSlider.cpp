#include "plugin/editor/LabeledSlider.h"
#include "modules/bounded_text/BoundedText.h"

#include <cmath>

LabeledSlider::LabeledSlider (juce::Identifier property, juce::AudioProcessorValueTreeState& state)
    : apvts (state),
      propertyId (std::move (property))
{
    setText (propertyId.toString());
    setTextLabelPosition (juce::Justification::centredTop);

    addAndMakeVisible (slider);
    slider.setNumDecimalPlacesToDisplay (0);

    slider.onValueChange = [this]
    {
        apvts.state.setProperty (propertyId, slider.getValue(), nullptr);
    };

    // The current value is deliberately not read here: the pages decide what to take from the tree.
    apvts.state.addListener (this);
}

LabeledSlider::~LabeledSlider()
{
    apvts.state.removeListener (this);
}

void LabeledSlider::resized()
{
    slider.setBounds (getLocalBounds().reduced (10));
}

void LabeledSlider::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property != propertyId)
        return;

    // Sliders belong to the message thread; a write made elsewhere is followed once it gets there.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync ([self = selfReference]
        {
            if (auto* slider = self.getComponent())
                slider->refreshFromState();
        });
        return;
    }

    refreshFromState();
}

void LabeledSlider::refreshFromState()
{
    // Text in the tree (from a file of an earlier build, say) is read with a bounded exponent: the
    // framework's conversion would overflow on one like 1e999999999999.
    const auto value = MVW::BoundedText::numberOf (apvts.state.getProperty (propertyId, 0.0));
    slider.setValue (std::isnan (value) ? 0.0 : value, juce::sendNotificationAsync);
}
