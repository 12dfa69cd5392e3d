#pragma once

#include "MiniJson.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sva::test
{

/** The built sva-unit, run as a child process with pipes on stdin, stdout and stderr. Its stdout events
    are read as JSON lines; every wait has a deadline. The destructor ends the child. */
class SvaUnitProcess
{
public:
    static std::string executable();

    explicit SvaUnitProcess(std::vector<std::string> arguments);
    ~SvaUnitProcess();

    SvaUnitProcess(const SvaUnitProcess&) = delete;
    SvaUnitProcess& operator=(const SvaUnitProcess&) = delete;

    bool started() const { return pid > 0; }

    /** Waits for the "ready" line and remembers its ports. */
    bool waitReady(int timeoutMs = 30000); // room for a sanitizer runtime starting the unit on a loaded machine
    uint16_t httpPort() const { return readyHttpPort; }
    const JsonValue& readyEvent() const { return ready; }

    /** Waits for the earliest event line not taken yet that satisfies the predicate, and takes it.
        Lines that do not match stay available to later waits. */
    bool waitEvent(const std::function<bool(const JsonValue&)>& predicate, JsonValue& event, int timeoutMs = 3000);
    bool waitEvent(const std::string& eventName, JsonValue& event, int timeoutMs = 3000);

    /** Sends one line on stdin. */
    bool send(const std::string& line);

    /** Sends a command and waits for its acknowledgement ("control") or rejection ("error"); returns
        the event. */
    JsonValue command(const std::string& line, int timeoutMs = 3000);

    void closeStdin();

    /** Waits for the child to exit; returns its exit code, or -1 when it did not exit in time or was
        killed by a signal. */
    int waitExit(int timeoutMs);

    bool signal(int signalNumber);

    /** Everything the child wrote to stderr so far (reads what is pending). */
    std::string stderrText();

    /** All stdout lines seen so far, for failure messages. */
    std::string transcript() const;

private:
    void pump(int timeoutMs);
    void stopChild();

    pid_t pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    bool exited = false;
    int exitCode = -1;
    std::string stdoutPending;
    std::string stderrBuffer;
    std::vector<std::string> lines;
    std::vector<bool> taken;
    JsonValue ready;
    uint16_t readyHttpPort = 0;
};

} // namespace sva::test
