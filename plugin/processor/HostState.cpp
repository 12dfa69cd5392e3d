// Saving the plug-in with the host's project, restoring it, and the device-settings file.
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/MessageThreadAccess.h"
#include "plugin/processor/ParameterIds.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "modules/vocabulary/Identifiers.h"
#include "modules/bounded_text/BoundedText.h"
#include "modules/bounded_text/XmlText.h"
#include "modules/logging/DiagnosticLog.h"

#include <cmath>

namespace MVW
{

namespace
{
    const juce::Identifier presetNameProperty ("presetName");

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

    keepRestoredIdentity (copy);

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
    {
        // The plug-in goes on as it is; the host keeps its own copy of the data.
        if (sizeInBytes > 0)
            writeLog (104, "Host state of " + juce::String (sizeInBytes) + " bytes not read", __FILE__, __LINE__, deviceName.toStdString());
        return;
    }

    setKnownSerial (xml->getStringAttribute ("SERIAL"));
    rememberRestoredIdentity (xml->getStringAttribute ("SERIAL"), xml->getStringAttribute ("presetName"));

    // A state that names another unit is a project loaded here: its unit is wanted, and no other is taken by
    // itself meanwhile. A binding to another unit ends (its address takes none of these values), and the
    // search for the named one starts on the message thread.
    if (const auto named = getKnownSerial(); named.isNotEmpty() && named != getOwnUnitSerial())
    {
        binding.nameUnit (named);
        auto weakSelf = selfReference;
        juce::MessageManager::callAsync ([weakSelf, named]
        {
            auto* self = weakSelf.get();
            if (self == nullptr || self->binding.namedSerial() != named)
                return;

            // An address bound or announced for another unit: its reports are not this project's. An address
            // of no known unit may be the named one's and is checked first. The readout names the unit
            // looked for.
            auto& state = self->apvts.state;
            const auto announced = state.getProperty (SERIAL).toString();
            if (self->currentIp.isNotEmpty() || (announced.isNotEmpty() && announced != named))
            {
                self->connectTo ({});
                state.setProperty (DEVICE_IP, "", nullptr);
            }
            state.setProperty (SERIAL, named, nullptr);
            self->apvts.state.setProperty (CONNECTION, false, nullptr);
            self->lastReconnectStartMs = 0;
            self->reconnectPending = false;
            self->kickReconnect();
        });
    }
    else if (named.isEmpty())
    {
        // A project that names no unit: a unit the project before it named, and that never answered, is no
        // longer waited for, and the tree stops naming it.
        if (const auto forgotten = binding.forgetNamedUnit(); forgotten.isNotEmpty())
        {
            auto weakSelf = selfReference;
            juce::MessageManager::callAsync ([weakSelf, forgotten]
            {
                auto* self = weakSelf.get();
                if (self == nullptr || self->binding.namedSerial().isNotEmpty() || self->binding.ownSerial().isNotEmpty())
                    return;
                if (self->apvts.state.getProperty (SERIAL).toString() == forgotten)
                    self->apvts.state.setProperty (SERIAL, "", nullptr);
            });
        }
    }

    MessageThreadAccess access;

    // Whether the plug-in is bound to the very unit this state was made with takes a probe and a "/dinfo"
    // request; the host must not wait for them. The values are applied now, and what they would send to
    // the unit is held back until the check has answered (finishRestoreCheck).
    std::vector<std::pair<juce::String, float>> restoredValues;
    restoringThread = juce::Thread::getCurrentThreadId();

    for (const auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("PARAM"))
            continue;

        const auto id = child->getStringAttribute ("id");
        auto* parameter = id.isEmpty() ? nullptr : apvts.getParameter (id);
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        // Read as the framework reads it, but with an exponent it can take without overflowing, and within
        // what a float holds (the range clamps it anyway).
        const auto number = BoundedText::readNumber (child->getStringAttribute ("value", "0"));
        const auto value = static_cast<float> (juce::jlimit (-1.0e30, 1.0e30, number));

        // A NaN from a damaged file would poison the parameter; treat it as the range's start.
        const auto legal = range.snapToLegalValue (std::isfinite (value) ? value : range.start);
        parameter->setValueNotifyingHost (range.convertTo0to1 (legal));
        restoredValues.emplace_back (id, legal);
    }

    restoringThread = nullptr;

    const bool namesUnit = getKnownSerial().isNotEmpty();
    if (namesUnit)
    {
        pluginInitValue = false;
        stateRestored = true;
    }

    const auto address = tcpIp->getConnectedIp();
    auto weakThis = selfReference;

    unitChecks.start (SupersedingTasks::Kind::restoreCheck, [this, weakThis, address, restoredValues, namesUnit]
    {
        const bool boundToRightUnit = tcpIp->probeAddress (address) != -1 && deviceFinder->CheckRightDevice() == 1;

        return SupersedingTasks::Outcome ([weakThis, boundToRightUnit, restoredValues, namesUnit] (bool latest)
        {
            if (auto* self = weakThis.get(); self != nullptr && latest)
                self->finishRestoreCheck (boundToRightUnit, restoredValues, namesUnit);
        });
    });
}

void PluginProcessor::rememberRestoredIdentity (const juce::String& serial, const juce::String& presetName)
{
    const juce::ScopedLock sl (restoredIdentityLock);
    if (serial.isEmpty())
        restoredIdentity.reset();
    else
        restoredIdentity = RestoredIdentity { serial, presetName, binding.generation() };
}

void PluginProcessor::keepRestoredIdentity (juce::ValueTree& savedState)
{
    const juce::ScopedLock sl (restoredIdentityLock);
    if (! restoredIdentity.has_value())
        return;

    // Bound to another unit, or the user chose one: from now on the state names what the instance follows.
    const auto ownSerial = binding.ownSerial();
    if ((ownSerial.isNotEmpty() && ownSerial != restoredIdentity->serial)
        || binding.generation() != restoredIdentity->choiceGeneration)
    {
        restoredIdentity.reset();
        return;
    }

    // Until then the project keeps naming its unit, whichever unit's address or serial the tree holds
    // meanwhile, and the preset it was saved with unless the user has loaded or saved one since.
    savedState.setProperty (SERIAL, restoredIdentity->serial, nullptr);
    if (savedState.getProperty (presetNameProperty).toString().isEmpty() && restoredIdentity->presetName.isNotEmpty())
        savedState.setProperty (presetNameProperty, restoredIdentity->presetName, nullptr);
}

bool PluginProcessor::holdBackForRestore (const juce::String& parameterId)
{
    if (restoringThread.load() != juce::Thread::getCurrentThreadId())
        return false;

    const juce::ScopedLock sl (heldBackLock);
    heldBackIds.addIfNotAlreadyThere (parameterId);
    return true;
}

void PluginProcessor::finishRestoreCheck (bool boundToRightUnit,
                                          const std::vector<std::pair<juce::String, float>>& restoredValues,
                                          bool namesUnit)
{
    juce::StringArray heldBack;
    {
        const juce::ScopedLock sl (heldBackLock);
        heldBack.swapWith (heldBackIds);
    }

    if (! boundToRightUnit)
    {
        // The values go out as they would have when they were applied: to the unit the plug-in follows.
        for (const auto& id : heldBack)
            if (const auto* value = apvts.getRawParameterValue (id))
                sendToUnit (id, value->load());
        return;
    }

    // The bound unit passed the check: as if the check had come first. Raising PLUGIN_INIT takes the unit's
    // last report whole (clearing PLUGIN_INIT again when it carried knobs), but not for the restored values:
    // the host has had them since the restore returned, so they stand rather than being replaced by the
    // report and set again, which a host reading them in between would see. They go to the unit when
    // PLUGIN_INIT is down. Knobs moved since the restore keep their value.
    std::vector<std::pair<juce::String, float>> untouched;
    for (const auto& [id, value] : restoredValues)
        if (auto* parameter = apvts.getParameter (id); parameter != nullptr
            && std::abs (parameter->convertFrom0to1 (parameter->getValue()) - value) < 0.005f)
        {
            untouched.emplace_back (id, value);
            if (const int knob = KnobBatchProcessor::knobIndex (id); knob >= 0)
                restoredValueStands[(size_t) knob] = true;
        }

    pluginInitValue = true;
    restoredValueStands = {};

    if (namesUnit)
        pluginInitValue = false;

    if (! static_cast<bool> (pluginInitValue.getValue()))
        for (const auto& [id, value] : untouched)
            if (id != ParameterIds::styleGreen)
                sendToUnit (id, value);
}

} // namespace MVW
