// The processor's bridge to the unit: reports in (knob positions and override flags), parameter changes out.
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/ParameterIds.h"
#include "modules/bounded_text/BoundedText.h"
#include "modules/vocabulary/Identifiers.h"

namespace MVW
{

namespace
{
    constexpr int itemsPerKnobEntry = 5; // value, three items not read here, override flag
    constexpr int valueItem = 0;
    constexpr int overrideItem = 4;

    /** Marks the knob whose value the unit itself reported while the change is handed to the host. */
    struct ApplyingUnitValue
    {
        ApplyingUnitValue (std::atomic<int>& markToSet, int knob) : mark (markToSet), previous (markToSet.exchange (knob)) {}
        ~ApplyingUnitValue() { mark = previous; }

        std::atomic<int>& mark;
        const int previous;
    };
} // namespace

void PluginProcessor::handleReportProperty (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == UDP_JSON_DATA_KNOBS)
        processJson (tree.getProperty (UDP_JSON_DATA_KNOBS).toString(), tree.getProperty (DEVICE_IP).toString());
    else if (property == UDP_JSON_DATA_COMP)
        processJson (tree.getProperty (UDP_JSON_DATA_COMP).toString(), tree.getProperty (DEVICE_IP).toString());
    else if (property == PLUGIN_INIT && static_cast<bool> (tree.getProperty (PLUGIN_INIT)))
        processJson (tree.getProperty (UDP_JSON_DATA_KNOBS).toString(), tree.getProperty (DEVICE_IP).toString()); // take the last report whole
    else if (property == UDP_CONNECTED)
    {
        if (! static_cast<bool> (tree.getProperty (UDP_CONNECTED)))
            owedKnobs.unitFellSilent();
        else if (owedKnobs.isResyncDue())
            // Reports are back. One that reads as the last before the silence changed no property, so
            // meet the unit's return with the report the receiver has just stored.
            processJson (tree.getProperty (UDP_JSON_DATA_KNOBS).toString(), tree.getProperty (DEVICE_IP).toString());
    }
}

void PluginProcessor::processJson (const juce::String& text, const juce::String& address)
{
    if (text.isEmpty() || address != apvts.state.getProperty (DEVICE_IP).toString())
        return;

    // An array also counts as an object to juce::var, so ask for the object itself.
    juce::var parsed;
    const auto* report = BoundedText::parseReport (text, parsed) ? parsed.getDynamicObject() : nullptr;
    if (report == nullptr)
        return;

    // A "knobs" member that is not an array is ignored; an empty one changes nothing.
    if (const auto* entries = report->getProperty ("knobs").getArray(); entries != nullptr && ! entries->isEmpty())
    {
        // Once the unit is back and bound, the first report brings both sides together (resync). While a
        // return is awaited but the plug-in is not bound to the reporting unit, values the unit still owes
        // are only held; the binding's first report settles them.
        const bool takeWhole = static_cast<bool> (pluginInitValue.getValue());
        const bool awaitingReturn = owedKnobs.beginReport (takeWhole);
        const bool resync = awaitingReturn && address.isNotEmpty() && currentIp == address;
        std::array<bool, OwedKnobs::numKnobs> owedToUnit {};

        for (int knob = 0; knob < entries->size(); ++knob)
        {
            const auto* items = entries->getReference (knob).getArray();

            // A malformed entry ends the report: later entries, the end of PLUGIN_INIT and "comp" are not taken.
            if (items == nullptr || items->size() < itemsPerKnobEntry)
                return;

            const auto overridden = static_cast<bool> (items->getReference (overrideItem));

            // A value that is no number (text, a list) sets nothing; the entry's flag still counts.
            const auto number = BoundedText::usableNumber (items->getReference (valueItem));
            if (! number.has_value())
            {
                recordOverride (knob, overridden);
                continue;
            }
            const auto value = static_cast<float> (*number);

            // Back from an outage, a knob the host moved meanwhile keeps its value (the unit is sent it
            // below); the others take the unit's position. A knob held on the unit's panel is the unit's.
            const bool hostWins = awaitingReturn && ! overridden && owedKnobs.hostValueWins (knob, value);
            if (hostWins) // only for knobs 0 to 7
                owedToUnit[(size_t) knob] = true;

            const bool restoredStands = knob < OwedKnobs::numKnobs && restoredValueStands[(size_t) knob];
            if (apvts.state.getChildWithProperty ("id", knob).isValid() && ! restoredStands
                && (overridden || ((resync || takeWhole) && ! hostWins)))
                setParameterFromDevice (knob, value);

            owedKnobs.settleIfShown (knob, value);

            // After the parameter, so that a listener of the change still sees the previous flag.
            recordOverride (knob, overridden);
        }

        if (resync)
            sendValuesOwed (owedToUnit);
        owedKnobs.endReport (address, apvts.state.getProperty (SERIAL).toString(), resync);

        pluginInitValue = false;
    }

    if (const auto& comp = report->getProperty ("comp"); comp.isInt())
        apvts.state.setProperty (COMP, comp, nullptr);
}

void PluginProcessor::setParameterFromDevice (int knobNumber, float value)
{
    if (knobNumber == 0)
    {
        if (auto* bypass = apvts.getParameter (ParameterIds::bypass))
        {
            // The unit reports bypass as 0 or 1, which is already the normalised value; anything outside that
            // range would reach the host as an invalid normalised value.
            const ApplyingUnitValue applying (knobBeingAppliedFromUnit, 0);
            bypass->beginChangeGesture();
            bypass->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
            bypass->endChangeGesture();
        }
    }
    else if (knobNumber >= 1 && knobNumber < KnobBatchProcessor::numKnobs)
    {
        // Knob 7 (Brightness) is a knob like the others: the host follows the unit's brightness too.
        setKnobFromDevice (knobNumber, value);
    }
}

void PluginProcessor::setKnobFromDevice (int knobNumber, float value)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (apvts.getParameter (juce::String (knobNumber)));
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    const auto normalised = range.convertTo0to1 (range.snapToLegalValue (value));

    const ApplyingUnitValue applying (knobBeingAppliedFromUnit, knobNumber);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

void PluginProcessor::recordOverride (int knobNumber, bool overridden)
{
    auto node = apvts.state.getChildWithProperty ("id", juce::String (knobNumber));
    if (! node.isValid())
        return;

    if (auto record = node.getChildWithName (MANUAL_OVERRIDE); record.isValid())
    {
        record.setProperty (MANUAL_OVERRIDE, overridden, nullptr);
        return;
    }

    // Filled before it is attached, so that listeners hear of the first flag as one added child.
    juce::ValueTree record (MANUAL_OVERRIDE);
    record.setProperty (MANUAL_OVERRIDE, overridden, nullptr);
    node.appendChild (record, nullptr);
}

void PluginProcessor::sendValuesOwed (const std::array<bool, OwedKnobs::numKnobs>& knobs)
{
    // Enqueued back to back, they fall into one window of the knob sender and leave as one request.
    const auto deviceIp = binding.sendAddress (apvts.state.getProperty (DEVICE_IP).toString());
    const int httpPort = apvts.state.getProperty (HTTP_PORT, 80);
    if (deviceIp.isEmpty())
        return;

    for (int knob = 0; knob < OwedKnobs::numKnobs; ++knob)
        if (knobs[(size_t) knob])
            knobBatch.enqueue (ParameterIds::unitKnobs[knob], owedKnobs.hostValue (knob), deviceIp, httpPort);
}

bool PluginProcessor::isEchoOfUnitValue (const juce::String& parameterId) const
{
    // Only the message thread applies reports; a host's change on another thread at the same moment is
    // its own and goes out.
    const int knob = knobBeingAppliedFromUnit.load();
    return knob >= 0 && KnobBatchProcessor::knobIndex (parameterId) == knob
           && juce::MessageManager::existsAndIsCurrentThread();
}

void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // May run on the host's audio thread: reads only atomics and the snapshot, allocates nothing.
    if (parameterID == ParameterIds::styleGreen || isEchoOfUnitValue (parameterID))
        return;

    // Counted also while nothing is sent, so that a value the unit never got is sent when it is back.
    owedKnobs.hostChanged (KnobBatchProcessor::knobIndex (parameterID));

    if (treeMirror->pluginInit() || holdBackForRestore (parameterID))
        return;

    sendToUnit (parameterID, newValue);
}

void PluginProcessor::sendToUnit (const juce::String& parameterID, float newValue)
{
    // Only to the unit this instance follows: never to an address a search has merely announced.
    treeMirror->withDeviceAddress ([&] (const juce::String& deviceIp, int httpPort)
    {
        binding.withSendAddress (deviceIp, [&] (const juce::String& address)
        {
            if (address.isNotEmpty())
                knobBatch.enqueue (parameterID, newValue, address, httpPort);
        });
    });
}

} // namespace MVW
