// Saving the plug-in with the host's project, restoring it, and the device-settings file.
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/MessageThreadAccess.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "plugin/shared/Identifiers.h"
#include "plugin/shared/XmlText.h"

#include <cmath>

namespace MVW
{

namespace
{
    /** What the device-settings file needs, copied while the tree may be read. */
    struct DeviceSettings
    {
        juce::ValueTree deviceList;
        juce::String ip, serial, folder;
    };
} // namespace

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree copy;
    DeviceSettings settings;
    {
        // copyState flushes the parameters into their nodes under the parameter state's lock, then copies.
        MessageThreadAccess access;
        copy = apvts.copyState();
        settings.deviceList = apvts.state.getChildWithName (DEVICE_IP_LIST).createCopy();
        settings.ip = apvts.state.getProperty (DEVICE_IP).toString();
        settings.serial = apvts.state.getProperty (SERIAL).toString();
        settings.folder = apvts.state.getProperty (APPDATA_PATH).toString();
    }

    // The XML, the memory block and the file are handled outside the lock.
    if (const auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);

    saveDeviceSettings (settings.deviceList, settings.ip, settings.serial, settings.folder);
}

void PluginProcessor::saveDeviceSettings()
{
    saveDeviceSettings (apvts.state.getChildWithName (DEVICE_IP_LIST).createCopy(),
                        apvts.state.getProperty (DEVICE_IP).toString(),
                        apvts.state.getProperty (SERIAL).toString(),
                        apvts.state.getProperty (APPDATA_PATH).toString());
}

void PluginProcessor::saveDeviceSettings (const juce::ValueTree& deviceList, const juce::String& ip,
                                          const juce::String& serial, const juce::String& folderPath)
{
    if (! deviceList.isValid() || deviceList.getNumChildren() == 0)
        return;

    juce::ValueTree settings ("MVWState");
    settings.appendChild (deviceList.createCopy(), nullptr);
    settings.setProperty (DEVICE_IP, ip, nullptr);
    settings.setProperty (SERIAL, serial, nullptr);

    const auto xml = settings.createXml();
    if (xml == nullptr || folderPath.isEmpty() || ! juce::File::isAbsolutePath (folderPath))
        return;

    const juce::File folder (folderPath);
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return;

    xml->writeTo (folder.getChildFile ("device_settings.xml"));
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = XmlText::parseHostState (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("SVA"))
        return;

    setKnownSerial (xml->getStringAttribute ("SERIAL"));

    // Is the plug-in bound to the very unit this state was made with? Both checks wait on the network, so
    // they run before the message thread is held.
    bool boundToRightUnit = false;
    if (tcpIp->probeConnection() != -1)
        boundToRightUnit = deviceFinder->CheckRightDevice() == 1;

    MessageThreadAccess access;

    if (boundToRightUnit)
        pluginInitValue = true;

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

    if (getKnownSerial().isNotEmpty())
    {
        pluginInitValue = false;
        stateRestored = true;
    }
}

} // namespace MVW
