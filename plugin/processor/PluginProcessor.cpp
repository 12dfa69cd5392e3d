#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/MessageThreadAccess.h"
#include "plugin/processor/EditorMaker.h"
#include "modules/mvw_broadcast/Broadcast.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "plugin/processor/ParameterIds.h"
#include "plugin/presets/PresetManager.h"
#include "modules/bounded_text/BoundedText.h"
#include "modules/vocabulary/Identifiers.h"
#include "platform/Environment.h"
#include "platform/Folders.h"

#include <cmath>

namespace MVW
{

PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "SVA", createParameterLayout()),
      binding ([this] (const juce::String& serial)
      {
          // The finder is asked to take no other unit than the one this instance follows or waits for.
          if (deviceFinder != nullptr)
              deviceFinder->setRequiredSerial (serial);
      })
{
    // A host may build the plug-in on a thread of its own. The jobs started below post their changes of the
    // state tree to the message thread, which must not run them while the tree is still being set up here.
    const MessageThreadAccess access;

    selfReference = this;

    // A value whose request reached the unit is no longer owed to it, whatever its reports show.
    knobBatch.setDeliveryHook ([this] (int knob, float value) { owedKnobs.delivered (knob, value); });

    startTimer (1000);
    fillLayoutTables();
    setupDeviceLink();

    auto& state = apvts.state;
    state.setProperty (BRIGHTNESS_SCREEN_LED, 0.5, nullptr);
    state.setProperty (DEVICE_NAME, "SVA", nullptr);
    state.setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    state.setProperty (DEVICE_IP, "", nullptr);
    state.setProperty (DEVICE_PORT, 0, nullptr);
    state.setProperty (CONNECTION, false, nullptr);

    kickReconnect();
    state.addListener (this);

    // Last, so that it adopts the device list that the broadcaster has already added to the tree.
    presetManager = std::make_unique<Service::PresetManager> (apvts, "Morvanewerk", "Sollvara");
}

PluginProcessor::~PluginProcessor()
{
    {
        // Results that jobs posted before this point find the processor gone. The calls posted to the
        // message thread read the weak reference there, and juce::WeakReference is not thread-safe: when a
        // host destroys the plug-in on another thread, the message thread is held while it is cleared, so
        // no posted call runs half before and half after, and none can start more work after the pools
        // below are drained.
        const MessageThreadAccess access (MessageThreadAccess::Wait::untilHeld);
        masterReference.clear();
        stopTimer();
    }

    // Every job is asked to exit before any is waited for: a job of one pool may be waiting for one of
    // another (a search for a port query, say), and every such wait ends once its own job is asked to exit.
    reconnectPool.stop();
    networkTasks.stop();
    unitChecks.requestStop();

    // Every wait of the jobs and checks (connection, sending, reading, name resolution) asks at least every
    // few tens of milliseconds whether to stop, so these joins are bounded by our own code, never by the
    // network. They must not give up: the jobs use the client, the finder and the broadcaster that go next.
    // The threads are the process's; they go with the last instance.
    reconnectPool.waitForStop();
    networkTasks.waitForStop();
    unitChecks.waitForStop (-1);

    // Changes the jobs posted may still be running on the message thread (when the host destroys the plug-in
    // on another thread): hold it from here until the last member has gone.
    destructionAccess.emplace (MessageThreadAccess::Wait::untilHeld);
    apvts.state.removeListener (this);

    // No reconnect job uses them any more. The broadcaster stops its own exchanges as it goes.
    tcpIp.reset();
    broadcast.reset();
    deviceFinder.reset();
}

void PluginProcessor::fillLayoutTables()
{
    struct KnobRow { const char* id; const char* name; int x, y; };
    static constexpr KnobRow knobRows[] = {
        { ParameterIds::preDelay, "Pre-Delay", 225, 48 },
        { ParameterIds::density,  "Density",   380, 48 },
        { ParameterIds::mix,      "Mix",       535, 48 },
        { ParameterIds::input,    "Input",     145, 138 },
        { ParameterIds::size,     "Size",      302, 138 },
        { ParameterIds::decay,    "Decay",     459, 138 },
    };

    for (const auto& row : knobRows)
        knobLayouts.add (new KnobLayoutEntry { { row.id, ParameterIds::versionHint }, row.name,
                                               0.0f, 255.0f, 0.0f, row.x, row.y, 100, 100 });

    buttonLayouts.add (new ButtonLayoutEntry { { ParameterIds::bypass, ParameterIds::versionHint }, "Bypass",
                                               false, 90, 68, 60, 60 });
}

void PluginProcessor::setupDeviceLink()
{
    for (const auto* id : ParameterIds::unitKnobs)
        apvts.addParameterListener (id, this);

    auto& state = apvts.state;
    state.setProperty (DEVICE_NAME, deviceName, nullptr);
    state.setProperty (PLUGIN_INIT, true, nullptr);
    state.setProperty (MOUSE_DRAG, false, nullptr);

    const auto nameInTree = state.getProperty (DEVICE_NAME).toString();
    const juce::File roamingBase { juce::String (sva::platform::roamingAppDataFolder()) };
    state.setProperty (APPDATA_PATH,
                       roamingBase.getChildFile ("Morvane").getChildFile (nameInTree).getFullPathName(),
                       nullptr);

    pluginInitValue.referTo (state.getPropertyAsValue (PLUGIN_INIT, nullptr));
    pluginInitValue = true;

    state.setProperty (HTTP_PORT, sva::platform::httpPortFromEnvironment(), nullptr);

    // The broadcaster adds the device list to the tree; the finder works through the client and the
    // broadcaster, so it comes after both.
    broadcast = std::make_unique<Broadcast> (state.getProperty (DEVICE_NAME).toString(), state);
    tcpIp = std::make_unique<TcpIp> (state.getProperty (DEVICE_NAME).toString(), state);
    deviceFinder = std::make_unique<DeviceFinder> (tcpIp.get(), broadcast.get(), state);

    udpReceiver = std::make_unique<UDPReceiver> (apvts);
}

const juce::String PluginProcessor::getName() const { return "SollvaraV2"; }
void PluginProcessor::prepareToPlay (double, int) {}
void PluginProcessor::releaseResources() {}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Audio passes through untouched, so the plug-in takes any layout it can pass through: the same one in
    // and out, mono, stereo or wider, up to maximumChannels.
    const auto input = layouts.getMainInputChannelSet();
    if (input != layouts.getMainOutputChannelSet() || input.isDisabled() || input.size() > maximumChannels)
        return false;

    // A VST2 advertises the most channels the plug-in takes (up to 64) as its fixed count, and plain hosts
    // then carry that many channels after the insert: there it stays mono or stereo.
    if (wrapperType == wrapperType_VST)
        return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();

    return true;
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The unit makes the sound: audio passes through, only outputs without a matching input are silenced.
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

double PluginProcessor::getTailLengthSeconds() const { return 0.0; }
bool PluginProcessor::acceptsMidi() const { return false; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::hasEditor() const { return EditorMaker::registered() != nullptr; }
int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram (int) {}
const juce::String PluginProcessor::getProgramName (int) { return getName(); }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    const auto maker = EditorMaker::registered();
    return maker != nullptr ? maker (*this) : nullptr;
}

void PluginProcessor::containWindowSystemErrors (void* display)
{
    // Kept until the processor goes: the wrappers destroy the editor's window after the editor, and the
    // errors of its last requests arrive later still.
    if (editorXErrors == nullptr)
        editorXErrors = std::make_unique<sva::platform::XErrorContainment> (display);
    else
        sva::platform::XErrorContainment::keepInPlace();
}

void PluginProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    handleConnectionProperty (tree, property);
    handleReportProperty (tree, property);
    followBusyReportPort (property);
}

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const juce::NormalisableRange<float> knobRange (0.0f, 255.0f, 0.01f, 1.0f);

    struct FloatRow { const char* id; const char* name; };
    static constexpr FloatRow floatRows[] = {
        { ParameterIds::preDelay, "Pre-Delay" }, { ParameterIds::density, "Density" },
        { ParameterIds::mix, "Mix" },            { ParameterIds::input, "Input" },
        { ParameterIds::size, "Size" },          { ParameterIds::decay, "Decay" },
        { ParameterIds::brightness, "Brightness" },
    };

    // Hosts hand over whatever the user typed. The framework's readers would wrap a long exponent or digit
    // run around (1e4294967297 read as 10): the text is read with a bounded exponent instead, and a number
    // beyond the range, however far, lands on its nearer end.
    const auto floatAttributes = juce::AudioParameterFloatAttributes().withValueFromStringFunction (
        [knobRange] (const juce::String& text)
        {
            return static_cast<float> (BoundedText::readNumberWithin (text, knobRange.start, knobRange.end));
        });

    for (const auto& row : floatRows)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { row.id, ParameterIds::versionHint },
                                                                 row.name, knobRange, 0.0f, floatAttributes));

    // The framework's words for on and off, and otherwise a number whose whole part is not zero, as its own
    // integer reader took it, but without wrapping a long digit run around to 0.
    const auto boolAttributes = juce::AudioParameterBoolAttributes().withValueFromStringFunction (
        [] (const juce::String& text)
        {
            const auto word = text.toLowerCase();
            if (word == "on" || word == "yes" || word == "true")
                return true;
            if (word == "off" || word == "no" || word == "false")
                return false;

            const auto number = BoundedText::readNumber (text);
            return ! std::isnan (number) && std::abs (number) >= 1.0;
        });

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIds::bypass, ParameterIds::versionHint },
                                                            "Bypass", false, boolAttributes));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIds::styleGreen, ParameterIds::versionHint },
                                                            "Device Style (Green)", true,
                                                            boolAttributes.withAutomatable (false)));
    return layout;
}

} // namespace MVW
