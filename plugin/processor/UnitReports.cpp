// The processor's bridge to the unit: reports in (knob positions and override flags), parameter changes out.
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/ParameterIds.h"
#include "plugin/shared/BoundedText.h"
#include "plugin/shared/Identifiers.h"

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
        for (int knob = 0; knob < entries->size(); ++knob)
        {
            const auto* items = entries->getReference (knob).getArray();

            // A malformed entry ends the report: later entries, the end of PLUGIN_INIT and "comp" are not taken.
            if (items == nullptr || items->size() < itemsPerKnobEntry)
                return;

            const auto value = static_cast<float> (static_cast<double> (items->getReference (valueItem)));
            const auto overridden = static_cast<bool> (items->getReference (overrideItem));

            if (apvts.state.getChildWithProperty ("id", knob).isValid()
                && (overridden || static_cast<bool> (pluginInitValue.getValue())))
                setParameterFromDevice (knob, value);

            // After the parameter, so that a listener of the change still sees the previous flag.
            recordOverride (knob, overridden);
        }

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
    if (parameterID == ParameterIds::styleGreen || connectionSnapshot.pluginInit() || isEchoOfUnitValue (parameterID))
        return;

    connectionSnapshot.withDeviceAddress ([&] (const juce::String& deviceIp, int httpPort)
    {
        knobBatch.enqueue (parameterID, newValue, deviceIp, httpPort);
    });
}

} // namespace MVW
