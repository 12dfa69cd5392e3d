#pragma once

#include "plugin/editor/ReducedPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The inside of the about window, top to bottom: the maker's logo, the version line, a link to the maker's
    web site, the serial line and a "Close" button. Laid out for 300 by 300. */
class AboutUsContent : public juce::Component,
                       public juce::Button::Listener
{
public:
    AboutUsContent (const juce::String& serialNumber, const juce::String& version, const juce::String& serialLabel);
    ~AboutUsContent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    std::unique_ptr<juce::TextButton> closeButton;
    std::unique_ptr<juce::HyperlinkButton> websiteLink;
    juce::String versionText;
    juce::String serialText;
    juce::Image logo;

private:
    MVW::ReducedPicture reducedLogo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutUsContent)
};
