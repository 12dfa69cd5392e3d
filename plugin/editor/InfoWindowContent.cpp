#include "plugin/editor/InfoWindowContent.h"
#include "plugin/editor/MessageWindowStyle.h"

InfoWindowContent::InfoWindowContent (juce::String messageToShow)
    : message (std::move (messageToShow))
{
    okButton = std::make_unique<juce::TextButton> ("ok");
    okButton->setButtonText (juce::translate ("OK"));
    okButton->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    okButton->addListener (this);
    // Return and Escape reach the window through the focused content.
    setWantsKeyboardFocus (true);
    addAndMakeVisible (*okButton);
}

InfoWindowContent::~InfoWindowContent()
{
    okButton->removeListener (this);
}

void InfoWindowContent::paint (juce::Graphics& g)
{
    g.fillAll (MessageWindowStyle::panelColour);

    g.setColour (MessageWindowStyle::textColour);
    g.setFont (juce::Font (15.0f, juce::Font::plain));

    // Never squeezed: a long message wraps onto up to six lines instead.
    g.drawFittedText (message, 24, 28, getWidth() - 48, getHeight() - 96, juce::Justification::centredTop, 6, 1.0f);
}

void InfoWindowContent::resized()
{
    okButton->setBounds (getWidth() / 2 - 39, getHeight() - 44, 78, 24);
}

void InfoWindowContent::buttonClicked (juce::Button* button)
{
    if (button != okButton.get())
        return;

    // Deletes this content with its window: nothing of it may be touched after this call.
    MessageWindowStyle::closeEnclosingWindow (*this);
}
