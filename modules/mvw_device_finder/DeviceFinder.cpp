#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/logging/DiagnosticLog.h"
#include "modules/threading/InterruptibleLock.h"
#include "modules/threading/StopAsk.h"
#include "modules/mvw_broadcast/Broadcast.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "modules/vocabulary/Identifiers.h"
#include "modules/bounded_text/BoundedText.h"
#include "platform/Environment.h"

namespace MVW
{

namespace
{
    constexpr int minimumPageLength = 200;
    constexpr long maximumPort = 65535;
    // Enough of a page to recognise it in the log; the page itself can be up to a megabyte.
    constexpr int pageExcerptLength = 80;
    constexpr int probeTries = 3;
    const juce::String errorText ("Error");
    const juce::String serialMarker ("SNR: \"");

    // The first line of a response, up to its line break.
    juce::String statusLine (const juce::String& response)
    {
        const auto end = response.indexOfAnyOf ("\r\n");
        return end < 0 ? response : response.substring (0, end);
    }
} // namespace

DeviceFinder::DeviceFinder (TcpIp* client, Broadcast* broadcaster, juce::ValueTree& stateToUse)
    : tcpIp (client),
      broadcast (broadcaster),
      state (stateToUse),
      dnameArray (DNAME_ARRAY),
      stateAccess (StateTreeAccess::of (stateToUse))
{
    state.addListener (this);
    if (state.isValid())
        state.appendChild (dnameArray, nullptr);
}

DeviceFinder::~DeviceFinder()
{
    state.removeListener (this);
}

juce::String DeviceFinder::getChosenIp() const
{
    const juce::ScopedLock sl (chosenLock);
    return chosenIp;
}

//==============================================================================
int DeviceFinder::findDevice (bool storedAddressChecked)
{
    // A second search waits for the one running; the wait gives up when the caller is asked to exit.
    const InterruptibleLock searching (searchLock, [] { return StopAsk::callerAskedToStop(); });
    if (! searching.isHeld())
    {
        publishProperty (DEVICE_FINDER_SEARCHING, false);
        return -1;
    }

    publishProperty (SEARCHING_DEVICE_NUMBER, 1);

    {
        const juce::ScopedLock sl (chosenLock);
        chosenIp = {};
    }

    const auto finishWithUnit = [this] (const juce::String& message, int line, bool storedAddress)
    {
        const auto chosen = getChosenIp();
        log (35, message, line);

        // The serial number and the port come from the chosen address itself: the DEVICE_IP written for
        // it may still be on its way to the message thread. A failed read never becomes the serial number.
        const auto serial = GetSerialFromDevice (chosen);
        if (serial != errorText)
            publishProperty (SERIAL, serial);

        publishProperty (DEVICE_PORT, queryDevicePort (chosen));
        publishProperty (DEVICE_FINDER, false);
        publishProperty (CONNECTION, true);
        if (storedAddress)
            publishProperty (DEVICE_CHECKER, false);
        publishProperty (DEVICE_FINDER_RESULT, 1);
        publishProperty (DEVICE_FINDER_SEARCHING, false);
        return 1;
    };

    if (! storedAddressChecked && tryStoredIp() == 1)
        return finishWithUnit ("Device gefunden ", __LINE__, true);

    if (StopAsk::callerAskedToStop())
    {
        publishProperty (DEVICE_FINDER_SEARCHING, false);
        return -1;
    }

    const int result = searchByBroadcast();

    if (result == 1)
        return finishWithUnit (" Mit Broadcast Device gefunden ", __LINE__, false);

    if (result == 10 || result == 12)
    {
        publishProperty (SERIAL_ALERT_WRONG_SERIAL, true);
        publishProperty (DEVICE_FINDER_RESULT, 1);
        publishProperty (DEVICE_FINDER_SEARCHING, false);
        return 1;
    }

    if (result == -10)
    {
        publishProperty (DEVICE_FINDER, false);
        publishProperty (DEVICE_FINDER_RESULT, -1);
        publishProperty (DEVICE_FINDER_SEARCHING, false);
        return -1;
    }

    // Another plug-in instance serving as a server may hold the discovery port for a moment; one more
    // discovery is worth it then. Its result is not used.
    if (static_cast<bool> (stateAccess->read (SERVER)) && static_cast<int> (stateAccess->read (PLUGIN_COUNT)) > 1
        && ! StopAsk::callerAskedToStop())
        searchByBroadcast();

    publishProperty (DEVICE_FINDER_SEARCHING, false);
    return -1;
}

int DeviceFinder::tryStoredIp()
{
    const auto storedIp = stateAccess->read (DEVICE_IP).toString();
    if (storedIp.isEmpty())
        return -1;

    tcpIp->setConnectedIp (storedIp);

    if (probeDevice() < 1)
        return -1;

    const int check = CheckRightDevice();
    const auto required = getRequiredSerial();
    if (check == 1 && required.isNotEmpty() && GetSerialFromDevice (storedIp) != required)
        return -1; // not the unit this plug-in is bound to; nothing is written

    if (check == 1)
    {
        const juce::ScopedLock sl (chosenLock);
        chosenIp = storedIp;
        return 1;
    }

    // The right kind of unit with another serial number: the broadcast search decides, nothing is written.
    if (check == 2 || StopAsk::callerAskedToStop())
        return -1;

    log (121, "Could load a ip and a device is answering but has not the right device name or serial number", __LINE__);

    // Forget the address only when no serial number can be read there at all.
    if (GetSerialFromDevice (storedIp) == errorText)
        publishProperty (DEVICE_IP, "");

    return -1;
}

int DeviceFinder::searchByBroadcast()
{
    // A caller asked to exit during the discovery takes nothing from it: the reads and writes that would
    // follow only keep it from ending.
    if (broadcast->broadcastToAllInterfaces() < 1 || StopAsk::callerAskedToStop())
        return -1;

    // The discovery that filled these has ended on this thread; a copy keeps them consistent even if
    // another search starts later.
    const auto found = broadcast->getResults();
    const int count = found.deviceCount;

    if (count < 1)
    {
        replaceSerialArrays ({});
        return -10;
    }

    const auto required = getRequiredSerial();
    const auto wanted = required.isNotEmpty() ? required : stateAccess->read (SERIAL).toString();

    // The units whose reply names the wanted serial number are asked first; a plug-in bound to one unit
    // asks no other.
    juce::StringArray ips, discoverySerials;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count; ++i)
        {
            const bool preferred = wanted.isNotEmpty() && found.serialList[i] == wanted;
            if (found.ipList[i].isNotEmpty() && preferred == (pass == 0) && (pass == 0 || required.isEmpty()))
            {
                ips.add (found.ipList[i]);
                discoverySerials.add (found.serialList[i]);
            }
        }

    int numPreferred = 0;
    while (numPreferred < ips.size() && wanted.isNotEmpty() && discoverySerials[numPreferred] == wanted)
        ++numPreferred;

    // Without a wanted serial number the first unit that answers is taken; with one, every other unit is
    // read too when the wanted one does not answer, so that the job can choose among them.
    const bool anyWillDo = required.isEmpty() && (wanted.isEmpty() || count == 1);
    const auto serials = readSerialsSideBySide (ips, numPreferred, anyWillDo);
    if (StopAsk::callerAskedToStop())
        return -1;

    juce::StringArray otherSerials;
    for (int i = 0; i < ips.size(); ++i)
    {
        const auto& serial = serials[i];
        if (serial.isEmpty())
            continue; // its page could not be read (in time): the next one is asked

        const bool acceptable = required.isNotEmpty() ? serial == required
                                                      : (count == 1 || wanted.isEmpty() || serial == wanted);
        if (! acceptable)
        {
            otherSerials.add (serial);
            continue;
        }

        // A single unit is taken whatever its serial number, unless the plug-in is bound to another.
        replaceSerialArrays (otherSerials);
        tcpIp->setConnectedIp (ips[i]);
        publishProperty (DEVICE_IP, ips[i]);
        publishProperty (SERIAL, serial);

        const juce::ScopedLock sl (chosenLock);
        chosenIp = ips[i];
        return 1;
    }

    replaceSerialArrays (otherSerials);
    if (count == 1 || StopAsk::callerAskedToStop())
        return -1;
    return stateAccess->read (SERIAL).toString().isEmpty() ? 10 : 12;
}

juce::StringArray DeviceFinder::readSerialsSideBySide (const juce::StringArray& ips, int numPreferred, bool anyWillDo)
{
    // Each unit's page is read on the broadcaster's pool (idle now that the discovery is over), so one
    // unit that resets, stays silent or sends a byte a second delays no other. The reads end once the
    // answer is clear: a preferred unit answered, or any unit answered where any will do, or the time is
    // up, or the caller is asked to exit.
    struct Reads
    {
        juce::CriticalSection lock;
        juce::StringArray serials;
        std::vector<bool> done;
        std::atomic<bool> enough { false };
    };

    auto reads = std::make_shared<Reads>();
    for (int i = 0; i < ips.size(); ++i)
    {
        reads->serials.add ({});
        reads->done.push_back (false);
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + discoveryReadLimitMs;
    const auto stop = [reads, callerAsked = StopAsk::checkForCaller(), deadline]
    {
        return reads->enough.load() || juce::Time::getMillisecondCounterHiRes() > deadline || callerAsked();
    };

    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < ips.size(); ++i)
        tasks.push_back ([this, reads, stop, i, ip = ips[i], numPreferred, anyWillDo]
        {
            auto serial = stop() ? errorText : GetSerialFromDevice (ip, stop);
            if (serial == errorText)
                serial = {};

            const juce::ScopedLock sl (reads->lock);
            reads->serials.set (i, serial);
            reads->done[(size_t) i] = true;

            if (serial.isNotEmpty() && (i < numPreferred || anyWillDo))
                reads->enough = true;
        });

    // A single unit's page is read right here: the shared workers are for reading several side by side.
    if (tasks.size() == 1)
        tasks.front()();
    else
        broadcast->runOnPool (std::move (tasks));

    const juce::ScopedLock sl (reads->lock);
    const auto serials = reads->serials;
    {
        const juce::ScopedLock chosen (chosenLock);
        readIps = ips;
        readSerials = serials;
    }
    return serials;
}

void DeviceFinder::setRequiredSerial (const juce::String& serial)
{
    {
        const juce::ScopedLock sl (chosenLock);
        requiredSerial = serial;
    }

    // The discovery keeps this unit's replies however many other units answer.
    if (broadcast != nullptr)
        broadcast->setWantedSerial (serial);
}

juce::String DeviceFinder::getRequiredSerial() const
{
    const juce::ScopedLock sl (chosenLock);
    return requiredSerial;
}

juce::String DeviceFinder::serialReadInLastSearch (const juce::String& ip) const
{
    const juce::ScopedLock sl (chosenLock);
    const auto index = readIps.indexOf (ip);
    return index < 0 ? juce::String() : readSerials[index];
}

//==============================================================================
juce::String DeviceFinder::GetSerialFromDevice (const juce::String& ip)
{
    return GetSerialFromDevice (ip, {});
}

juce::String DeviceFinder::GetSerialFromDevice (const juce::String& ip, const std::function<bool()>& shouldExit)
{
    const auto response = tcpIp->httpGet ("/dinfo", ip, shouldExit);
    if (response == errorText)
        return errorText;

    const bool notFound = isNotFoundPage (response);
    const int length = response.length();

    if (notFound || length < minimumPageLength)
    {
        const int probe = tcpIp->probeConnection (shouldExit);
        if (notFound)
            log (101, "Error in GetSerialFromDevice, find 404 " + juce::String (probe), __LINE__);
        if (length < minimumPageLength)
            logPageFailure ("Error in GetSerialFromDevice, length is " + juce::String (length), response,
                            " " + juce::String (probe), __LINE__);
        return errorText;
    }

    return serialFromDinfo (response);
}

int DeviceFinder::queryDevicePort (const juce::String& ip)
{
    HttpResponse response;
    {
        // Port queries run one at a time; the text comes back with the status, so it is this query's own.
        // A query waiting for its turn gives up when its caller is asked to exit, like the request itself.
        const InterruptibleLock querying (portLock, [] { return StopAsk::callerAskedToStop(); });
        if (! querying.isHeld())
            return -1;

        response = tcpIp->fetch ("/info", ip);
    }

    if (! response.received())
    {
        publishProperty (DEVICE_PORT, -1);
        return -1;
    }

    const auto port = portFromInfo (response.text);
    if (port.present)
        publishProperty (DEVICE_PORT, port.port);
    return port.port;
}

int DeviceFinder::probeDevice()
{
    for (int attempt = 0; attempt < probeTries; ++attempt)
    {
        if (tcpIp->probeConnection() == 1)
            return 1;
        if (StopAsk::callerAskedToStop())
            break;
    }
    return -1;
}

int DeviceFinder::CheckRightDevice()
{
    const auto response = tcpIp->fetch ("/dinfo", stateAccess->read (DEVICE_IP).toString());
    if (! response.received())
        return -2;

    const auto& text = response.text;
    const bool notFound = isNotFoundPage (text);
    const int length = text.length();

    if (notFound || length < minimumPageLength)
    {
        const int probe = tcpIp->probeConnection();
        if (notFound)
            log (101, "Error in CheckRightDevice, find 404", __LINE__);
        if (length < minimumPageLength)
            logPageFailure ("Error in CheckRightDevice, length is " + juce::String (length), text,
                            " " + juce::String (probe), __LINE__);
        return -1;
    }

    const auto name = stateAccess->read (DEVICE_NAME).toString();
    const auto serial = stateAccess->read (SERIAL).toString();

    if (serial.isNotEmpty())
    {
        if (name.isNotEmpty() && ! text.contains (name))
            return -1;
        return text.contains (serial) ? 1 : 2;
    }

    return (name.isEmpty() || text.contains (name)) ? 1 : -1;
}

//==============================================================================
bool DeviceFinder::isNotFoundPage (const juce::String& response)
{
    // Only the status code counts, not a "404" inside a serial number, a header value or a date.
    const auto words = juce::StringArray::fromTokens (statusLine (response), " ", "");
    const bool statusSays404 = words.size() >= 2 && words[0].startsWith ("HTTP/") && words[1] == "404";
    return statusSays404 || response.contains ("Error 404");
}

juce::String DeviceFinder::serialFromDinfo (const juce::String& response)
{
    const auto marker = response.indexOf (serialMarker);
    if (marker < 0)
        return errorText;

    const auto start = marker + serialMarker.length();
    const auto end = response.indexOfChar (start, '"');
    if (end < 0)
        return errorText;

    // A serial number goes into the state and its files: one with control characters is no serial number.
    const auto serial = response.substring (start, end);
    return BoundedText::isPrintable (serial) ? serial : errorText;
}

DeviceFinder::InfoPort DeviceFinder::portFromInfo (const juce::String& response)
{
    if (response.contains ("HTTP/1.1 500"))
        return {};

    const auto at = response.indexOf ("port");
    if (at <= 0)
        return {};

    // After the word: its closing double quote, the colon, then any blanks before the number.
    auto position = at + 4;
    if (response[position] == '"')
        ++position;
    if (response[position] == ':')
        ++position;
    while (response[position] == ' ' || response[position] == '\t')
        ++position;

    // Five characters at most, read the way atol reads them: a sign, then digits up to the first other.
    const auto window = response.substring (position, position + 5);
    if (window.isEmpty())
        return { 0, false };

    // A number no socket can bind is a failed query, which is retried like any other; 0 and negative
    // numbers already are.
    const auto number = sva::platform::parseLongLikeAtol (window.toStdString());
    if (number > maximumPort)
        return { -1, true };

    return { static_cast<int> (number), true };
}

//==============================================================================
void DeviceFinder::publishProperty (const juce::Identifier& property, const juce::var& value) const
{
    stateAccess->publish (property, value);
}

void DeviceFinder::appendChildToRoot (juce::ValueTree child) const
{
    stateAccess->appendChildToRoot (child);
}

void DeviceFinder::replaceSerialArrays (const juce::StringArray& otherSerials) const
{
    // One search's units with another serial number replace the previous search's, so the nodes do not
    // pile up in the tree and in every saved state.
    stateAccess->change ([] (juce::ValueTree& root)
    {
        for (int i = root.getNumChildren(); --i >= 0;)
            if (root.getChild (i).hasType (SERIAL_ARRAY))
                root.removeChild (i, nullptr);
    });

    for (const auto& serial : otherSerials)
    {
        juce::ValueTree item (SERIAL_ARRAY_ITEM);
        item.setProperty (SERIAL, serial, nullptr);
        juce::ValueTree node (SERIAL_ARRAY);
        node.appendChild (item, nullptr);
        appendChildToRoot (node);
    }
}

void DeviceFinder::logPageFailure (const juce::String& failure, const juce::String& page, const juce::String& suffix, int line)
{
    // The reconnect job asks every few seconds: the same failure with the same page is quoted once, then
    // only named, so a faulty unit cannot fill the log with its page.
    const auto excerpt = BoundedText::printableExcerpt (page, pageExcerptLength);
    {
        const juce::ScopedLock sl (pageFailureLock);
        if (excerpt == lastPageExcerpt)
        {
            log (101, failure + " (page as before)" + suffix, line);
            return;
        }
        lastPageExcerpt = excerpt;
    }

    log (101, failure + " returned = " + excerpt + suffix, line);
}

void DeviceFinder::log (int code, const juce::String& message, int line) const
{
    writeLog (code, message, __FILE__, line, stateAccess->read (DEVICE_NAME).toString().toStdString());
}

} // namespace MVW
