#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The inside of a message window: the message, top-aligned and centred, and an "OK" button that closes the
    window. */
class InfoWindowContent : public juce::Component,
                          public juce::Button::Listener
{
public:
    explicit InfoWindowContent (juce::String messageToShow);
    ~InfoWindowContent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    std::unique_ptr<juce::TextButton> okButton;
    juce::String message;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoWindowContent)
};
