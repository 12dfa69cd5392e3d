/*
 * Reads newline-terminated text commands from a descriptor on its own thread and applies them to
 * the shared settings and knob state. run() collects bytes into lines, execute() trims and splits
 * each line and skips blank and '#' lines, and dispatch() checks the argument count and ranges
 * before calling a setter. Every outcome goes to the event log: a "control" event for an accepted
 * command, an "error" event for a rejected or over-long line, and a "state" event for the state
 * command. The destructor calls stop(), so the thread is joined before the references it uses go
 * away.
 */
#include "ControlChannel.h"

#include "EventLog.h"
#include "KnobState.h"
#include "NetUtil.h"
#include "UnitSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace sva::unit
{
namespace
{
// Splits on any run of whitespace, so "turn  3\t0.5" gives three words, and a line of only blanks
// gives none.
std::vector<std::string> splitWords(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    std::string word;
    while (stream >> word)
        words.push_back(word);
    return words;
}

bool parseInteger(const std::string& text, long long minimum, long long maximum, long long& value)
{
    // The 18-character limit keeps strtoll within long long, because the largest 18-digit number
    // is below 2^63; "-2147483648" has 11 characters and still passes.
    if (text.empty() || text.size() > 18)
        return false;
    // Only a leading minus is allowed: "+5", " 5" and "5x" fail the digit check, and "-" alone is
    // rejected.
    size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size())
        return false;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value >= minimum && value <= maximum;
}

bool parseValue(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed and the result finite: "0.5" and "1e2" pass, while "0.5x",
    // "nan" and "inf" fail.
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

// Accepts only the lower-case words on and off; on failure, on is left unchanged.
bool parseSwitch(const std::string& text, bool& on)
{
    if (text == "on")
        on = true;
    else if (text == "off")
        on = false;
    else
        return false;
    return true;
}
} // namespace

ControlChannel::ControlChannel(int fd, UnitSettings& settings, KnobState& knobs, EventLog& log, std::function<void()> onQuit)
    : fd(fd), settings(settings), knobs(knobs), log(log), onQuit(std::move(onQuit))
{
}

ControlChannel::~ControlChannel()
{
    // Joins the reader thread before the members it touches are destroyed.
    stop();
}

void ControlChannel::start()
{
    // Cleared before the thread starts, so a channel that was stopped and joined can run again.
    stopping = false;
    worker = std::thread([this] { run(); });
}

void ControlChannel::stop()
{
    // Sets the flag first so that the loop in run() sees it on its next pass and returns; then
    // waits for the thread.
    requestStop();
    if (worker.joinable())
        worker.join();
}

void ControlChannel::run()
{
    std::string pending;
    bool discarding = false; // inside an over-long line, until its newline
    char chunk[512];

    while (!stopping)
    {
        // A zero result loops back to recheck stopping. A negative one ends the reader.
        const int ready = waitReadable(fd, 100);
        if (ready == 0)
            continue;
        if (ready < 0)
            return;

        const ssize_t count = ::read(fd, chunk, sizeof(chunk));
        // Interrupted or would-block reads are retried. Any other error falls through and is
        // handled like end of input.
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
        {
            // End of input: the unit keeps running (it may be started with </dev/null).
            if (!pending.empty() && !discarding)
                execute(pending);
            return;
        }

        for (ssize_t i = 0; i < count; ++i)
        {
            const char c = chunk[i];
            // A newline runs the collected line, or ends a discard, and starts a fresh line in
            // either case.
            if (c == '\n')
            {
                if (!discarding)
                    execute(pending);
                pending.clear();
                discarding = false;
            }
            else if (!discarding)
            {
                pending += c;
                // With maxLineLength 1024, the 1025th byte before a newline logs the error once;
                // later bytes up to the newline are dropped, not run.
                if (pending.size() > maxLineLength)
                {
                    log.write(JsonObject()
                                  .add("event", "error")
                                  .add("source", "control")
                                  .add("message", "line longer than " + std::to_string(maxLineLength) + " bytes"));
                    pending.clear();
                    discarding = true;
                }
            }
        }
    }
}

void ControlChannel::execute(const std::string& rawLine)
{
    std::string line = rawLine;
    // Strips one trailing carriage return so that CRLF input behaves like LF input.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();

    const std::vector<std::string> words = splitWords(line);
    // Blank lines and lines whose first word starts with # are comments and produce no event.
    if (words.empty() || words.front()[0] == '#')
        return;

    std::string error;
    if (!dispatch(words, error))
    {
        log.write(JsonObject().add("event", "error").add("source", "control").add("line", line).add("message", error));
        return;
    }

    // state is not acknowledged, because its own state event is the reply.
    if (words.front() != "state")
        log.write(JsonObject().add("event", "control").add("line", line).add("ok", true));

    // onQuit runs only after the acknowledgement is written, and only for a quit that passed the
    // argument check.
    if (words.front() == "quit" && onQuit)
        onQuit();
}

bool ControlChannel::dispatch(const std::vector<std::string>& words, std::string& error)
{
    const std::string& command = words.front();
    const size_t arguments = words.size() - 1;
    // Checks the exact argument count. On a mismatch it fills error with the usage text, so "turn
    // 3" yields "usage: turn ID VALUE".
    auto expect = [&](size_t count, const char* usage) {
        if (arguments == count)
            return true;
        error = std::string("usage: ") + usage;
        return false;
    };

    auto fail = [&](const char* message) {
        error = message;
        return false;
    };

    long long number = 0;
    bool on = false;
    double value = 0.0;

    if (command == "turn")
    {
        if (!expect(2, "turn ID VALUE"))
            return false;
        // Knob ids run from 0 to KnobState::knobCount - 1. "-1" and non-digits are rejected here.
        if (!parseInteger(words[1], 0, KnobState::knobCount - 1, number))
            return fail("knob id must be 0..7");
        if (!parseValue(words[2], value))
            return fail("value must be a number");
        knobs.turnByPanel(static_cast<int>(number), value);
        return true;
    }
    if (command == "release")
    {
        if (!expect(1, "release ID"))
            return false;
        if (!parseInteger(words[1], 0, KnobState::knobCount - 1, number))
            return fail("knob id must be 0..7");
        knobs.release(static_cast<int>(number));
        return true;
    }
    if (command == "silent" || command == "resume")
    {
        if (!expect(0, command.c_str()))
            return false;
        // One branch covers both words: silent switches silence on, and resume switches it off.
        settings.setSilent(command == "silent");
        return true;
    }
    if (command == "dinfo404" || command == "info500")
    {
        // The usage text is built from the command itself, for example "info500 on|off".
        if (!expect(1, (command + " on|off").c_str()))
            return false;
        if (!parseSwitch(words[1], on))
            return fail("expected on or off");
        if (command == "dinfo404")
            settings.setDinfo404(on);
        else
            settings.setInfo500(on);
        return true;
    }
    if (command == "serial")
    {
        if (!expect(1, "serial XXXXXXXXXX"))
            return false;
        if (!isValidSerial(words[1]))
            return fail("serial must be 10 characters of A-Z a-z 0-9 - _ .");
        settings.setSerial(words[1]);
        return true;
    }
    if (command == "report-port")
    {
        if (!expect(1, "report-port N"))
            return false;
        if (!parseInteger(words[1], 1, 65535, number))
            return fail("port must be 1..65535");
        // The range check above makes the narrowing cast lossless.
        settings.setReportPort(static_cast<uint16_t>(number));
        return true;
    }
    if (command == "comp")
    {
        if (!expect(1, "comp N"))
            return false;
        // The range is that of a signed 32-bit integer, even though parseInteger works on long
        // long.
        if (!parseInteger(words[1], -2147483648LL, 2147483647LL, number))
            return fail("comp must be a 32-bit integer");
        settings.setComp(number);
        return true;
    }
    if (command == "state")
    {
        if (!expect(0, "state"))
            return false;
        writeState();
        return true;
    }
    if (command == "quit")
        return expect(0, "quit");

    // Any other first word, including a different case such as "Quit", is an unknown command.
    error = "unknown command '" + command + "'";
    return false;
}

void ControlChannel::writeState()
{
    const KnobState::Snapshot snapshot = knobs.snapshot();
    // Builds the knobs as a raw JSON array of [value, held] pairs, with held written as 1 or 0: a
    // released knob at 255 and a held knob at 127.5 give [[255,0],[127.5,1]].
    std::string knobJson = "[";
    for (size_t i = 0; i < snapshot.value.size(); ++i)
        knobJson += std::string(i > 0 ? "," : "") + "[" + formatNumber(snapshot.value[i]) + "," + (snapshot.held[i] ? "1" : "0") + "]";
    knobJson += "]";

    // addRaw inserts the prebuilt array unquoted. The port is cast to int to reach the integer
    // overload.
    log.write(JsonObject()
                  .add("event", "state")
                  .addRaw("knobs", knobJson)
                  .add("serial", settings.serial())
                  .add("report_port", static_cast<int>(settings.reportPort()))
                  .add("silent", settings.silent())
                  .add("dinfo404", settings.dinfo404())
                  .add("info500", settings.info500())
                  .add("comp", settings.comp()));
}

} // namespace sva::unit
