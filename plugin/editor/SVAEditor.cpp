#include "plugin/editor/SVAEditor.h"
#include "plugin/editor/EmbeddedPictures.h"
#include "plugin/editor/ReducedPicture.h"
#include "plugin/processor/ParameterIds.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/presets/PresetManager.h"
#include "modules/vocabulary/Identifiers.h"

namespace
{
    const juce::Identifier paramIdProperty ("id");

    bool containsNonBlank (const juce::var& value)
    {
        return value.toString().containsNonWhitespaceChars();
    }

    /** Runs the call now when on the message thread, else posts it there. A posted call carries a safe
        pointer and is dropped when the editor has been deleted before it runs. */
    template <typename Fn>
    void onMessageThread (SVAEditor& editor, Fn&& fn)
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            fn (editor);
            return;
        }

        juce::MessageManager::callAsync ([safeEditor = juce::Component::SafePointer<SVAEditor> (&editor),
                                          call = std::forward<Fn> (fn)]() mutable
        {
            if (auto* target = safeEditor.getComponent())
                call (*target);
        });
    }
} // namespace

juce::String SVAEditor::searchingText()
{
    return juce::String (juce::CharPointer_UTF8 ("Searching for device\xe2\x80\xa6"));
}

SVAEditor::SVAEditor (MVW::PluginProcessor& processorToUse, juce::AudioProcessorValueTreeState& state)
    : apvts (state),
      processor (processorToUse)
{
    settingsWindow = std::make_unique<SettingsWindow>();

    menuImage = EmbeddedPictures::fromCache (EmbeddedPictures::Picture::menuButton);
    menuDownImage = EmbeddedPictures::fromCache (EmbeddedPictures::Picture::menuButtonDown);

    imageManager = std::make_shared<SVAImageManager>();
    backgroundImage = &imageManager->getBackgroundImage();

    background = std::make_unique<MVW::BackgroundImage> (*backgroundImage);
    setBackgroundStyle (isGreenStyle());

    knobFilmstrip = imageManager->knobFilmstrip.get();
    buttonImage = imageManager->buttonImage.get();
    buttonDownImage = imageManager->buttonDownImage.get();

    presetPanel = std::make_unique<Gui::PresetPanel> (*processor.presetManager);
    menuButton = std::make_unique<juce::ImageButton> ("MenuButton");

    createControls();

    deviceSettings = std::make_unique<DeviceSettingsComponent> (apvts);
    plugInSettings = std::make_unique<PlugInSettingsComponent> (apvts);

    deviceIpValue.referTo (apvts.state.getPropertyAsValue (DEVICE_IP, nullptr));

    screenPicture = std::make_unique<MVW::ReducedImageComponent>();
    if (auto* screen = imageManager->getExtraImage (0))
        screenPicture->setImage (*screen);
    addAndMakeVisible (*screenPicture);

    linkDisplay = std::make_unique<LinkStatusDisplay>();
    addAndMakeVisible (*linkDisplay);

    apvts.state.addListener (this);
    mouseDragValue.referTo (apvts.state.getPropertyAsValue (MOUSE_DRAG, nullptr));

    menuButton->onClick = [this] { showMenu(); };

    setControlsEnabled (hasDeviceAddress());

    searchingLabel = std::make_unique<juce::Label> ("searching", searchingText());
    searchingLabel->setJustificationType (juce::Justification::centred);
    searchingLabel->setFont (juce::Font (64.0f, juce::Font::plain));
    searchingLabel->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    searchingLabel->setInterceptsMouseClicks (false, false);

    const bool searching = apvts.state.getProperty (DEVICE_FINDER_SEARCHING);
    addChildComponent (*searchingLabel);
    searchingLabel->setVisible (searching);
    if (searching)
        setControlsEnabled (false);

    // An editor opened while the unit is silent says so on the panel; the notice is for the moment it happens.
    const auto openedIn = currentLinkStatus().kind;
    noticeGivenForThisSilence = openedIn != LinkStatus::Kind::live && openedIn != LinkStatus::Kind::reportPortBusy;
    noticeWatch.onTimer = [this] { refreshLinkStatus(); };
    refreshLinkStatus();
    menuButton->toFront (false);

    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 500);
}

SVAEditor::~SVAEditor()
{
    noticeWatch.stopTimer();
    tooltipWindow.reset();
    apvts.state.removeListener (this);

    menu.reset();
    menuButton.reset();

    // The attachments talk to their controls until they go.
    sliderAttachments.clear();
    buttonAttachments.clear();

    // The knobs go before the look-and-feel they are drawn with (declaration order sees to the rest).
    for (auto* knob : knobs)
        knob->slider.setLookAndFeel (nullptr);
}

void SVAEditor::createControls()
{
    addAndMakeVisible (*presetPanel);
    addAndMakeVisible (*background);
    addAndMakeVisible (*menuButton);

    menuButton->setImages (true, true, false,
                           menuImage, 1.0f, juce::Colours::transparentBlack,
                           menuButton->isDown() ? menuDownImage : menuImage, 1.0f, juce::Colours::transparentBlack,
                           menuDownImage, 1.0f, juce::Colours::transparentBlack,
                           0.0f);

    for (auto* entry : processor.knobLayouts)
    {
        auto paramNode = apvts.state.getChildWithProperty (paramIdProperty, entry->parameterId.getParamID());
        auto* knob = new MVW::SliderWithOverrideLED (paramNode, apvts.state);

        sliderAttachments.add (apvts.getParameter (entry->parameterId.getParamID()) != nullptr
                                   ? new juce::AudioProcessorValueTreeState::SliderAttachment (
                                         apvts, entry->parameterId.getParamID(), knob->slider)
                                   : nullptr);

        knob->slider.setLookAndFeel (&sliderLookAndFeel);
        sliderLookAndFeel.setFilmstrip (knobFilmstrip != nullptr ? *knobFilmstrip : juce::Image());
        knob->slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

        addAndMakeVisible (knob);
        knobs.add (knob);
    }

    for (auto* entry : processor.buttonLayouts)
    {
        auto* button = new juce::ImageButton (juce::String());

        buttonAttachments.add (apvts.getParameter (entry->parameterId.getParamID()) != nullptr
                                   ? new juce::AudioProcessorValueTreeState::ButtonAttachment (
                                         apvts, entry->parameterId.getParamID(), *button)
                                   : nullptr);

        const auto normal = buttonImage != nullptr ? *buttonImage : juce::Image();
        const auto down = buttonDownImage != nullptr ? *buttonDownImage : juce::Image();
        button->setImages (true, true, true,
                           normal, 1.0f, juce::Colours::transparentBlack,
                           normal, 1.0f, juce::Colours::transparentBlack,
                           down, 1.0f, juce::Colours::transparentBlack,
                           0.0f);
        button->setClickingTogglesState (true);

        addAndMakeVisible (button);
        buttons.add (button);
    }
}

void SVAEditor::setControlsEnabled (bool enabled)
{
    const float alpha = enabled ? 1.0f : 0.5f;

    dimKnobs (! enabled);
    for (auto* knob : knobs)
        knob->setEnabled (enabled);

    for (auto* button : buttons)
        button->setEnabled (enabled);

    if (presetPanel != nullptr)
        presetPanel->setEnabled (enabled);

    if (screenPicture != nullptr)
    {
        screenPicture->setEnabled (enabled);
        screenPicture->setAlpha (alpha);
    }

    if (background != nullptr)
        background->setEnabled (enabled);
}

bool SVAEditor::isGreenStyle() const
{
    auto* parameter = apvts.getParameter (MVW::ParameterIds::styleGreen);
    return parameter == nullptr || parameter->getValue() > 0.5f;
}

void SVAEditor::setBackgroundStyle (bool green)
{
    if (background != nullptr)
        background->setImage (imageManager->getBackgroundForStyle (green));
}

void SVAEditor::rebuildPresetPanel()
{
    // The new bar exists before the old one goes, and comes in front of the other children.
    presetPanel = std::make_unique<Gui::PresetPanel> (*processor.presetManager);
    addAndMakeVisible (*presetPanel);
    presetPanel->setBounds (80, 0, 1060, 38);
}

void SVAEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void SVAEditor::resized()
{
    background->setBounds (0, 38, 1140, 208);
    presetPanel->setBounds (80, 0, 1060, 38);
    menuButton->setBounds (15, 4, 42, 30);

    for (int i = 0; i < knobs.size() && i < processor.knobLayouts.size(); ++i)
    {
        const auto* entry = processor.knobLayouts[i];
        knobs[i]->setBounds (entry->x, entry->y, entry->width, entry->height);
    }

    for (int i = 0; i < buttons.size() && i < processor.buttonLayouts.size(); ++i)
    {
        const auto* entry = processor.buttonLayouts[i];
        buttons[i]->setBounds (entry->x, entry->y, entry->width, entry->height);
    }

    settingsWindow->setBounds (100, 100, 400, 300);
    screenPicture->setBounds (673, 77, 250, 130);
    linkDisplay->setBounds (673, 77, 250, 130);
    searchingLabel->setBounds (0, 38, getWidth(), 80);
}

void SVAEditor::mouseDrag (const juce::MouseEvent&)
{
    mouseDragValue = true;
}

void SVAEditor::mouseUp (const juce::MouseEvent&)
{
    mouseDragValue = false;
}

void SVAEditor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Any node below the root may carry the property; the values are always read from the root.
    if (property == DEVICE_IP || property == DEVICE_FINDER_SEARCHING)
    {
        onMessageThread (*this, [property] (SVAEditor& editor) { editor.refreshDeviceState (property); });
        return;
    }

    // The readout and the connection notice follow one path: the notice is a moment of what the readout shows.
    if (property == UDP_CONNECTED || property == UDP_CONNECTION_REASON)
    {
        onMessageThread (*this, [] (SVAEditor& editor) { editor.refreshLinkStatus(); });
        return;
    }

    if (property == SERIAL || property == REPORT_PORT_BUSY || property == DISCOVERY_PORT_BUSY)
        onMessageThread (*this, [] (SVAEditor& editor) { editor.refreshLinkStatus(); });
}

void SVAEditor::valueTreeRedirected (juce::ValueTree&)
{
    // A preset load replaced the tree: follow the new tree's properties. The listener registration stays on
    // apvts.state and so follows it by itself.
    deviceIpValue.referTo (apvts.state.getPropertyAsValue (DEVICE_IP, nullptr));
    mouseDragValue.referTo (apvts.state.getPropertyAsValue (MOUSE_DRAG, nullptr));

    // The link's properties travel into the new tree; the readout is read from it again all the same.
    onMessageThread (*this, [] (SVAEditor& editor) { editor.refreshLinkStatus(); });
}

bool SVAEditor::hasDeviceAddress() const
{
    return containsNonBlank (apvts.state.getProperty (DEVICE_IP));
}

bool SVAEditor::controlsShouldBeEnabled() const
{
    return hasDeviceAddress() && ! static_cast<bool> (apvts.state.getProperty (DEVICE_FINDER_SEARCHING));
}

void SVAEditor::refreshDeviceState (const juce::Identifier& property)
{
    const bool searching = apvts.state.getProperty (DEVICE_FINDER_SEARCHING);
    const bool hasAddress = hasDeviceAddress();

    if (searchingLabel != nullptr)
        searchingLabel->setVisible (searching);

    if (! hasAddress && property == DEVICE_IP)
        rebuildPresetPanel();

    setControlsEnabled (hasAddress && ! searching);
    refreshLinkStatus();
}

juce::String SVAEditor::connectionLostMessage (const juce::String& reason)
{
    // The receiver's reasons are words for the log; the user reads what they mean.
    if (reason.containsIgnoreCase ("heartbeat"))
        return juce::String (juce::CharPointer_UTF8 ("The unit stopped answering. Reconnecting\xe2\x80\xa6"));

    return reason + ". " + juce::String (juce::CharPointer_UTF8 ("Reconnecting\xe2\x80\xa6"));
}

void SVAEditor::showConnectionLost (const juce::String& reason)
{
    showInfoWindow (connectionLostTitle, connectionLostMessage (reason));
}

void SVAEditor::closeConnectionNotice()
{
    noticeWatch.stopTimer();

    // Only the connection notice: a "No device" answer stays until the user has read it.
    if (auto* notice = connectionNotice())
        notice->closeButtonPressed();
}

juce::DocumentWindow* SVAEditor::connectionNotice() const
{
    auto* notice = dynamic_cast<juce::DocumentWindow*> (infoWindow.get());
    return notice != nullptr && notice->getName() == connectionLostTitle ? notice : nullptr;
}

void SVAEditor::followLinkWithNotice (const LinkStatus& status)
{
    // The link is back once the unit's reports arrive (or would, but for another program holding their port).
    if (status.kind == LinkStatus::Kind::live || status.kind == LinkStatus::Kind::reportPortBusy)
    {
        noticeGivenForThisSilence = false;
        closeConnectionNotice();
        return;
    }

    // Only reports that stopped open the notice (a report port that could not be bound shows on the panel
    // alone), once per outage, searches for the unit included; while it is open the readout is read again
    // now and then, so that it closes as soon as the unit is back, whatever told the editor.
    const auto reason = apvts.state.getProperty (UDP_CONNECTION_REASON).toString();
    const bool noticeDue = status.kind == LinkStatus::Kind::silent && ! noticeGivenForThisSilence && reason.containsIgnoreCase ("heartbeat");

    // A notice is a dialog of its editor's window: while that window is hidden or minimised it waits (a
    // window mapped beside a hidden owner stands alone on the desktop, or is never drawn), and it opens
    // when the window is shown again, if the unit is still silent then.
    const bool waitForWindow = noticeDue && windowIsHidden();
    if (noticeDue && ! waitForWindow)
    {
        noticeGivenForThisSilence = true;
        showConnectionLost (reason);
    }

    if (connectionNotice() != nullptr || waitForWindow)
        noticeWatch.startTimer (noticeCheckIntervalMs);
    else
        noticeWatch.stopTimer();
}

bool SVAEditor::windowIsHidden() const
{
    // Only a window of its own on the desktop: an editor that is not on the desktop at all (being built,
    // or drawn off screen) gives its notices as ever.
    auto* window = getTopLevelComponent();
    if (window == nullptr || ! window->isOnDesktop())
        return false;

    auto* peer = window->getPeer();
    return ! window->isVisible() || (peer != nullptr && peer->isMinimised());
}

LinkStatus SVAEditor::currentLinkStatus() const
{
    const auto lastReport = processor.udpReceiver != nullptr ? processor.udpReceiver->getLastReportTime() : 0;
    return LinkStatus::fromState (apvts.state, lastReport);
}

void SVAEditor::refreshLinkStatus()
{
    const auto status = currentLinkStatus();
    if (linkDisplay != nullptr)
        linkDisplay->setStatus (status);

    followLinkWithNotice (status);

    // Disabled controls are dimmed already. Enabled ones stay usable while the unit is away, but do not look
    // as if their changes reached it.
    if (! controlsShouldBeEnabled())
        return;

    dimKnobs (! status.changesReachUnit());

    if (screenPicture != nullptr)
        screenPicture->setAlpha (status.isLive() ? 1.0f : 0.5f);
}

void SVAEditor::dimKnobs (bool dimmed)
{
    // Every knob alike, the one held on the unit's panel included: the whole panel is away, not one knob.
    const float alpha = dimmed ? 0.5f : 1.0f;
    for (auto* knob : knobs)
    {
        knob->setAlpha (alpha);
        knob->repaint();
    }
}
