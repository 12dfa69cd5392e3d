// Saving the plug-in with the host's project, restoring it, and the device-settings file.
#include "plugin/processor/PluginProcessor.h"
#include "plugin/shared/Identifiers.h"

namespace MVW
{

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState flushes the parameters into their nodes under the parameter state's lock and then copies;
    // the XML conversion and the file happen outside that lock.
    const auto copy = apvts.copyState();

    if (const auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);

    saveDeviceSettings();
}

void PluginProcessor::saveDeviceSettings()
{
    juce::ValueTree settings ("MVWState");

    const auto deviceList = apvts.state.getChildWithName (DEVICE_IP_LIST);
    if (! deviceList.isValid() || deviceList.getNumChildren() == 0)
        return;

    settings.appendChild (deviceList.createCopy(), nullptr);
    settings.setProperty (DEVICE_IP, apvts.state.getProperty (DEVICE_IP).toString(), nullptr);
    settings.setProperty (SERIAL, apvts.state.getProperty (SERIAL).toString(), nullptr);

    const auto xml = settings.createXml();
    const juce::String folderPath = apvts.state.getProperty (APPDATA_PATH).toString();
    if (xml == nullptr || folderPath.isEmpty() || ! juce::File::isAbsolutePath (folderPath))
        return;

    const juce::File folder (folderPath);
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return;

    xml->writeTo (folder.getChildFile ("device_settings.xml"));
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    knownSerial = xml->getStringAttribute ("SERIAL");

    for (const auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("PARAM"))
            continue;

        const auto id = child->getStringAttribute ("id");
        auto* parameter = id.isEmpty() ? nullptr : apvts.getParameter (id);
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto value = static_cast<float> (child->getDoubleAttribute ("value", 0.0));

        // A NaN from a damaged file would poison the parameter; treat it as the range's start.
        const auto legal = range.snapToLegalValue (std::isfinite (value) ? value : range.start);
        parameter->setValueNotifyingHost (range.convertTo0to1 (legal));
    }

    if (knownSerial.isNotEmpty())
    {
        pluginInitValue = false;
        stateRestored = true;
    }
}

} // namespace MVW
