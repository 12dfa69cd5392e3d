#pragma once

#include "modules/state_tree/StateTreeAccess.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace MVW
{

class Broadcast;
class TcpIp;

/** Decides which unit the plug-in talks to, and reads a unit's serial number and report port.

    A search (findDevice) first checks the stored address (DEVICE_IP): the unit there must answer the
    reachability probe and its "/dinfo" page must carry the stored serial number and the device name.
    Failing that it runs a discovery through the broadcaster and picks a unit from those that answered.
    Results go to the state tree (posted to the message thread when called elsewhere) and are returned.

    The finder has no thread: it blocks its caller (the reconnect worker, the message thread, the host's
    thread). Searches run one at a time. Every wait gives up within about 50 ms once the calling pool job or
    thread is asked to exit, so a processor can be destroyed quickly in the middle of a search. */
class DeviceFinder : public juce::ValueTree::Listener
{
public:
    /** Appends the DNAME_ARRAY child to the tree. Message thread. */
    DeviceFinder (TcpIp* tcpIp, Broadcast* broadcast, juce::ValueTree& state);
    ~DeviceFinder() override;

    /** The search: 1 when a unit was chosen or units answered to choose from, -1 when none resulted.
        A second search waits for a running one. Ends by publishing DEVICE_FINDER_SEARCHING false.
        storedAddressChecked: the caller has just asked the stored address for its serial number in vain, so
        the search goes straight to the discovery (a unit that is gone costs no probes there).

        The units that answer the discovery are asked for their "/dinfo" pages side by side, those whose
        discovery reply names the wanted serial number first; a unit whose page cannot be read is passed
        over for the next. All reads of one search end within discoveryReadLimitMs. */
    int findDevice (bool storedAddressChecked = false);

    /** Only the unit with this serial number may be chosen from now on (empty: any). Any thread. */
    void setRequiredSerial (const juce::String& serial);
    juce::String getRequiredSerial() const;

    /** The serial number read from this address's "/dinfo" page in the last discovery search, or "" when
        it was not read or could not be read. */
    juce::String serialReadInLastSearch (const juce::String& ip) const;

    /** The time that one search allows for reading the pages of the units that answered. */
    static constexpr int discoveryReadLimitMs = 4000;

    /** The serial number on the unit's "/dinfo" page, or "Error". */
    juce::String GetSerialFromDevice (const juce::String& ip);
    juce::String GetSerialFromDevice (const juce::String& ip, const std::function<bool()>& shouldExit);

    /** The report port named by the unit's "/info" page, or -1; publishes DEVICE_PORT itself (-1 when the
        request fails, the port when there is one). Queries take turns; one whose caller is asked to exit
        while it waits for its turn returns -1 and publishes nothing. */
    int queryDevicePort (const juce::String& ip);

    /** Up to three reachability probes of the connected address: 1 at the first success, else -1. */
    int probeDevice();

    /** Whether the unit at DEVICE_IP is the right one: 1 (serial number, or none stored, and device name
        found), 2 (device name but another serial number), -1 (no device name, or an error page), -2 (the
        request failed). */
    int CheckRightDevice();

    /** The address the last successful search read its serial number and port from ("" before). */
    juce::String getChosenIp() const;

    //==============================================================================
    // How the unit's pages are read; public so that the rules can be tested on their own.

    /** A "/dinfo" answer is an error page when its status line says 404 or it contains "Error 404". */
    static bool isNotFoundPage (const juce::String& response);

    /** The text between the marker SNR: " and the next double quote; "Error" when either is missing or the
        text holds characters that are not printable. */
    static juce::String serialFromDinfo (const juce::String& response);

    struct InfoPort
    {
        int port = -1;        // the number read, or -1 when the page fails
        bool present = false; // digits (or other text) followed the marker, so the number is published
    };

    /** The report port of an "/info" answer: the decimal number after "port", its closing double quote, the
        colon and any blanks ("port": 5005 and "port":5005 both give 5005). -1 when the answer contains
        "HTTP/1.1 500" or no "port" after its first character, and (published) when the number is above 65535. */
    static InfoPort portFromInfo (const juce::String& response);

private:
    int tryStoredIp();
    int searchByBroadcast();
    juce::StringArray readSerialsSideBySide (const juce::StringArray& ips, int numPreferred, bool anyWillDo);
    void publishProperty (const juce::Identifier& property, const juce::var& value) const;
    void appendChildToRoot (juce::ValueTree child) const;
    void replaceSerialArrays (const juce::StringArray& otherSerials) const;
    void log (int code, const juce::String& message, int line) const;
    void logPageFailure (const juce::String& failure, const juce::String& page, const juce::String& suffix, int line);

    TcpIp* tcpIp;
    Broadcast* broadcast;
    juce::ValueTree& state;
    juce::ValueTree dnameArray;
    juce::CriticalSection portLock;
    std::shared_ptr<StateTreeAccess> stateAccess;

    juce::CriticalSection searchLock;
    mutable juce::CriticalSection chosenLock;
    juce::String chosenIp;
    juce::String requiredSerial;
    juce::StringArray readIps, readSerials; // the last discovery search's "/dinfo" reads

    juce::CriticalSection pageFailureLock;
    juce::String lastPageExcerpt;

    JUCE_DECLARE_NON_COPYABLE (DeviceFinder)
};

} // namespace MVW
