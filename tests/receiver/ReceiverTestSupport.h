#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace sva::test
{

/** A free UDP port on loopback at this moment. */
inline int freeUdpPort()
{
    juce::DatagramSocket probe (false);
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}

/** Whether a socket without address reuse can take the port: nobody in this process holds it. */
inline bool portIsFree (int portNumber)
{
    juce::DatagramSocket probe (false);
    probe.setEnablePortReuse (false);
    return probe.bindToPort (portNumber);
}

/** How many threads of this process have a name that starts with the prefix (Linux keeps the first 15
    characters of a name); -1 where the system does not tell. */
inline int countThreadsNamed (const juce::String& prefix)
{
   #if JUCE_LINUX
    int count = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim().startsWith (prefix.substring (0, 15)))
            ++count;
    return count;
   #else
    juce::ignoreUnused (prefix);
    return -1;
   #endif
}

/** The count of threads named so once it has fallen to `atMost`, or after a second. A thread that the
    destructor waited for has run the last of our code, but the system may list it for a moment more while
    it exits (longer on a starved CPU); hosts expect such threads gone within about 150 ms. */
inline int countThreadsNamedOnceExited (const juce::String& prefix, int atMost)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 1000;
    int count = countThreadsNamed (prefix);
    while (count > atMost && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::Thread::sleep (2);
        count = countThreadsNamed (prefix);
    }
    return count;
}

/** Sends datagrams from one local address, like a unit at that address. */
class ReportSender
{
public:
    explicit ReportSender (const juce::String& fromAddress = "127.0.0.1") { bound = socket.bindToPort (0, fromAddress); }

    bool send (int toPort, const void* data, int size) { return bound && socket.write ("127.0.0.1", toPort, data, size) == size; }
    bool send (int toPort, const juce::String& text)
    {
        return send (toPort, text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
    }

private:
    juce::DatagramSocket socket { false };
    bool bound = false;
};

/** A report as the unit writes it, with the knob 1 value and "comp" set to n. */
inline juce::String numberedReport (int n)
{
    return "{\"knobs\": [[0,0,1,0,0],[" + juce::String (n) + ",0,255,0,1]], \"comp\": " + juce::String (n) + "}";
}

/** The knob text that the receiver makes of numberedReport (n). */
inline juce::String numberedKnobText (int n)
{
    return "{\"knobs\": [[0,0,1,0,0],[" + juce::String (n) + ",0,255,0,1]]}\"";
}

} // namespace sva::test
