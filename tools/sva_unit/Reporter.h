#pragma once

#include "KnobState.h"
#include "NetUtil.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace sva::unit
{

class HostRegistry;
class UnitSettings;

/** Sends the knob report to every recent plug-in host at a fixed interval, from the unit's own address:
    {"knobs": [[value, 0, max, 0, override], ...8 entries], "comp": N}. The plug-in splits the text at
    the first "]]," and drops the blank after it, so the layout of that joint is fixed. */
class Reporter
{
public:
    Reporter(UnitSettings& settings, KnobState& knobs, HostRegistry& hosts, std::chrono::milliseconds interval);
    ~Reporter();

    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    bool open(const in_addr& address, std::string& error);

    void start();
    void requestStop();
    void stop();

    static std::string reportText(const KnobState::Snapshot& knobs, long long comp);

private:
    void run();
    void sendReport();

    UnitSettings& settings;
    KnobState& knobs;
    HostRegistry& hosts;
    const std::chrono::milliseconds interval;
    SocketHandle socketHandle;
    std::thread worker;
    std::mutex wakeLock;
    std::condition_variable wake;
    bool stopping = false;
};

} // namespace sva::unit
