#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sva::unit
{

class EventLog;
class KnobState;
class UnitSettings;

/** Line commands on a file descriptor (standard input), for tests and demos. Each accepted command is
    acknowledged with a "control" event, each rejected one with an "error" event. End of input stops
    reading but not the unit. */
class ControlChannel
{
public:
    static constexpr size_t maxLineLength = 1024;

    ControlChannel(int fd, UnitSettings& settings, KnobState& knobs, EventLog& log, std::function<void()> onQuit);
    ~ControlChannel();

    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    void start();
    void requestStop() { stopping = true; }
    void stop();

    /** Runs one command line; used by the reader thread. */
    void execute(const std::string& line);

private:
    void run();
    bool dispatch(const std::vector<std::string>& words, std::string& error);
    void writeState();

    const int fd;
    UnitSettings& settings;
    KnobState& knobs;
    EventLog& log;
    std::function<void()> onQuit;
    std::thread worker;
    std::atomic<bool> stopping { false };
};

} // namespace sva::unit
