// sva-unit: a stand-in for the Sollvara hardware unit, so that the plug-in and its tests can run against
// the unit's side of every message without the hardware. See README.md beside this file.

#include "ControlChannel.h"
#include "DiscoveryResponder.h"
#include "EventLog.h"
#include "HostRegistry.h"
#include "HttpServer.h"
#include "KnobState.h"
#include "Options.h"
#include "Reporter.h"
#include "UnitPages.h"
#include "UnitSettings.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

using namespace sva::unit;

namespace
{
// Reports the failure both as an event line and on stderr, and returns 1 so that main's exit code
// tells startup failures apart from option errors, which return 2.
int failStartup(EventLog& log, const std::string& what, const std::string& error)
{
    log.error("startup", what + ": " + error);
    std::fprintf(stderr, "sva-unit: %s: %s\n", what.c_str(), error.c_str());
    return 1;
}

// Quotes each item, so {"a","b"} becomes ["a","b"] and an empty list becomes [].
std::string stringListJson(const std::vector<std::string>& items)
{
    std::string json = "[";
    for (size_t i = 0; i < items.size(); ++i)
        json += (i > 0 ? "," : "") + jsonQuote(items[i]);
    return json + "]";
}
} // namespace

int main(int argc, char** argv)
{
    // When argc is 0, argv[0] is not read, and the argument list below runs from argv to argv+0,
    // which is empty.
    const std::string programName = argc > 0 && argv[0] != nullptr ? argv[0] : "sva-unit";
    Options options;
    std::string error;
    if (!parseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), options, error))
    {
        std::fprintf(stderr, "sva-unit: %s\n%s", error.c_str(), usageText(programName).c_str());
        return 2;
    }
    if (options.help)
    {
        std::fputs(usageText(programName).c_str(), stdout);
        return 0;
    }

    // SIGINT and SIGTERM are taken by sigtimedwait below; every thread started later inherits the mask.
    // SIGUSR1 only wakes the wait when the "quit" command has set its flag.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    // Ignoring SIGPIPE makes a write to a closed pipe fail with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    EventLog log;
    UnitSettings settings(options.name, options.serial, options.reportPort);
    // The delay is held in the settings as whole milliseconds so that the control channel can
    // change it while the unit runs.
    settings.setDiscoveryDelayMs(static_cast<int>(options.discoveryDelay.count()));
    KnobState knobs;
    HostRegistry hosts(log);
    UnitPages pages(settings, knobs, hosts, log);

    HttpServer http(pages, log);
    DiscoveryResponder discovery(settings, hosts, log);
    Reporter reporter(settings, knobs, hosts, options.reportInterval);

    // No thread has started yet, so a failed open only unwinds the objects already constructed
    // before main returns 1.
    if (!http.open(options.bindAddress, options.httpPort, error))
        return failStartup(log, "http server", error);
    if (!discovery.open(options.bindAddress, error))
        return failStartup(log, "discovery responder", error);
    if (!reporter.open(options.bindAddress, error))
        return failStartup(log, "reporter", error);

    std::atomic<bool> quitRequested { false };
    // The callback sets the flag first and then raises SIGUSR1, so sigtimedwait returns at once
    // and the loop test sees the flag.
    ControlChannel control(STDIN_FILENO, settings, knobs, log, [&quitRequested] {
        quitRequested = true;
        ::kill(::getpid(), SIGUSR1);
    });

    // The workers start before the ready line is written, but the control channel starts only
    // after it, so stdin commands are read once that line is in the log.
    reporter.start();
    discovery.start();
    http.start();

    log.write(JsonObject()
                  .add("event", "ready")
                  .add("name", settings.name())
                  .add("serial", settings.serial())
                  .add("bind", options.bindText)
                  .add("http_port", static_cast<int>(http.port()))
                  .add("discovery_port", static_cast<int>(DiscoveryResponder::discoveryPort))
                  .addRaw("discovery_addresses", stringListJson(discovery.listenAddresses()))
                  .add("report_port", static_cast<int>(settings.reportPort()))
                  .add("report_interval_ms", static_cast<long long>(options.reportInterval.count()))
                  .add("pid", static_cast<long long>(::getpid())));

    control.start();

    std::string reason = "quit";
    // The 100 ms timeout keeps the loop re-reading quitRequested even when no signal arrives.
    const timespec slice { 0, 100 * 1000 * 1000 };
    while (!quitRequested)
    {
        const int signalNumber = sigtimedwait(&quitSignals, nullptr, &slice);
        // A timeout or SIGUSR1 falls through to the loop test, and in that case the reason stays
        // "quit".
        if (signalNumber == SIGINT || signalNumber == SIGTERM)
        {
            reason = signalNumber == SIGINT ? "SIGINT" : "SIGTERM";
            break;
        }
    }

    // Ask every part first, then wait: they wind down side by side.
    control.requestStop();
    http.requestStop();
    discovery.requestStop();
    reporter.requestStop();
    // Each stop joins its part's thread, so the "stopped" line below is written after every part
    // has finished.
    control.stop();
    http.stop();
    discovery.stop();
    reporter.stop();

    log.write(JsonObject().add("event", "stopped").add("reason", reason));
    return 0;
}
