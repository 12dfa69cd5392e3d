#include "plugin/editor/AboutUsContent.h"
#include "plugin/editor/EmbeddedPictures.h"
#include "plugin/editor/MakerLinks.h"
#include "plugin/editor/MessageWindowStyle.h"

AboutUsContent::AboutUsContent (const juce::String& serialNumber, const juce::String& version,
                                const juce::String& serialLabel)
    : versionText ("Version: " + version),
      serialText (serialLabel + serialNumber)
{
    closeButton = std::make_unique<juce::TextButton> ("new button");
    closeButton->setButtonText (juce::translate ("Close"));
    closeButton->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton->addListener (this);
    // Return and Escape reach the window through the focused content.
    setWantsKeyboardFocus (true);
    addAndMakeVisible (*closeButton);

    const auto linkText = juce::translate (MakerLinks::websiteLinkText);
    websiteLink = std::make_unique<juce::HyperlinkButton> (linkText, juce::URL (MakerLinks::websiteUrl));
    websiteLink->setTooltip (linkText);
    websiteLink->setColour (juce::HyperlinkButton::textColourId, MessageWindowStyle::textColour);
    addAndMakeVisible (*websiteLink);

    // Shared like every other picture: decoded once while any window shows it, let go with the last one.
    logo = EmbeddedPictures::fromCache (EmbeddedPictures::Picture::logo);
}

AboutUsContent::~AboutUsContent()
{
    closeButton->removeListener (this);
}

void AboutUsContent::paint (juce::Graphics& g)
{
    g.fillAll (MessageWindowStyle::panelColour);
    g.setColour (MessageWindowStyle::textColour);

    // Six times smaller than it is stored: drawn averaged down so that its letters keep their strokes.
    reducedLogo.setSource (logo);
    reducedLogo.draw (g, juce::Rectangle<float> (50.0f, 30.0f, 200.0f, 36.0f));

    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (versionText, juce::Rectangle<int> (0, 100, 300, 24), juce::Justification::centred, true);
    g.drawText (serialText, juce::Rectangle<int> (0, 175, 300, 24), juce::Justification::centred, true);
}

void AboutUsContent::resized()
{
    closeButton->setBounds (112, 240, 78, 24);
    websiteLink->setBounds (75, 137, 150, 20);
}

void AboutUsContent::buttonClicked (juce::Button* button)
{
    if (button != closeButton.get())
        return;

    // Deletes this content with its window: nothing of it may be touched after this call.
    MessageWindowStyle::closeEnclosingWindow (*this);
}
