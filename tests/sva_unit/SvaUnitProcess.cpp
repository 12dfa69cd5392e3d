/*
 * Starts the sva-unit executable as a child process with a pipe on each of its standard streams,
 * and lets tests send it lines and wait, with deadlines, for the JSON event lines it prints. pump
 * is the only reader of stdout: it appends each chunk to stdoutPending and moves every complete
 * line into lines, with a parallel taken flag. Through that flag, waitEvent claims each line at
 * most once and leaves non-matching lines for later waits. command pairs send with a waitEvent for
 * the event that echoes the same line. waitExit reaps the child by polling waitpid and keeps
 * reading stdout while it waits. The destructor sends "quit", waits up to 3000 ms, falls back to
 * SIGKILL, and only then closes the parent's pipe ends.
 */
#include "SvaUnitProcess.h"

#include "TestSockets.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace sva::test
{
namespace
{
using Clock = std::chrono::steady_clock;

// Closes a non-negative descriptor and always leaves it at -1, so calling it twice, or on one
// never opened, does nothing; every reader here treats -1 as closed.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

std::string SvaUnitProcess::executable()
{
    return SVA_UNIT_EXECUTABLE;
}

SvaUnitProcess::SvaUnitProcess(std::vector<std::string> arguments)
{
    // All pipes are O_CLOEXEC, so the child's copies of the unused ends close at execv; dup2 does
    // not copy close-on-exec, so the three standard descriptors survive the exec.
    int in[2] = { -1, -1 };
    int out[2] = { -1, -1 };
    int err[2] = { -1, -1 };
    // On a pipe failure pid stays -1, so started() is false and the destructor does nothing to a
    // child.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return;

    const std::string path = executable();
    std::vector<std::string> argvStrings { path };
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    // argv points into argvStrings' buffers, so argvStrings must stay alive and unchanged until
    // execv.
    std::vector<char*> argv;
    for (std::string& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid = ::fork();
    // In the child, execv returns only on failure; _exit(127) then ends the child without running
    // the parent's exit handlers.
    if (pid == 0)
    {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }

    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps the write end of stdin and the read ends of stdout and stderr; having
    // closed the child's ends above, a read sees end-of-file once the child is gone.
    stdinFd = in[1];
    stdoutFd = out[0];
    stderrFd = err[0];
    // A failed fork leaves pid negative; all three descriptors are closed so send and pump do
    // nothing.
    if (pid < 0)
    {
        closeFd(stdinFd);
        closeFd(stdoutFd);
        closeFd(stderrFd);
    }
}

SvaUnitProcess::~SvaUnitProcess()
{
    // stopChild runs before the descriptors close, because it needs stdin to send "quit" and
    // stdout for waitExit's pumping.
    stopChild();
    closeFd(stdinFd);
    closeFd(stdoutFd);
    closeFd(stderrFd);
}

void SvaUnitProcess::stopChild()
{
    if (pid <= 0 || exited)
        return;

    send("quit");
    // A child that died from a signal is reaped with exit code -1, so exited is checked as well as
    // the return value.
    if (waitExit(3000) >= 0 || exited)
        return;

    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    exited = true;
}

// Waits up to timeoutMs for stdout and reads once, at most 4096 bytes; end-of-file or a read error
// closes stdoutFd, which ends every later wait at once.
void SvaUnitProcess::pump(int timeoutMs)
{
    if (stdoutFd < 0)
        return;

    pollfd entry { stdoutFd, POLLIN, 0 };
    if (::poll(&entry, 1, timeoutMs) <= 0)
        return;

    char buffer[4096];
    const ssize_t count = ::read(stdoutFd, buffer, sizeof(buffer));
    if (count <= 0)
    {
        closeFd(stdoutFd);
        return;
    }

    stdoutPending.append(buffer, static_cast<size_t>(count));
    size_t newline = 0;
    // Example: pending "ab\ncd" adds the line "ab" and keeps "cd" until its newline arrives; taken
    // grows with lines so their indices match.
    while ((newline = stdoutPending.find('\n')) != std::string::npos)
    {
        lines.push_back(stdoutPending.substr(0, newline));
        taken.push_back(false);
        stdoutPending.erase(0, newline + 1);
    }
}

bool SvaUnitProcess::waitEvent(const std::function<bool(const JsonValue&)>& predicate, JsonValue& event, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t checked = 0; // lines before this index were already tested in this call and did not match

    while (true)
    {
        // Lines claimed by earlier waits are skipped; a line that does not parse as JSON never
        // matches.
        for (; checked < lines.size(); ++checked)
        {
            if (taken[checked])
                continue;
            JsonValue candidate;
            if (parseJson(lines[checked], candidate) && predicate(candidate))
            {
                taken[checked] = true;
                event = candidate;
                return true;
            }
        }

        // Once stdout is closed and every stored line has been tested, the wait fails at once
        // instead of running to the deadline.
        const int left = millisecondsUntil(deadline);
        if (left == 0 || stdoutFd < 0)
            return false;
        // Pumping in slices of at most 50 ms keeps the deadline checked between reads.
        pump(std::min(left, 50));
    }
}

bool SvaUnitProcess::waitEvent(const std::string& eventName, JsonValue& event, int timeoutMs)
{
    return waitEvent([&](const JsonValue& e) { return e.str("event") == eventName; }, event, timeoutMs);
}

bool SvaUnitProcess::waitReady(int timeoutMs)
{
    if (!waitEvent("ready", ready, timeoutMs))
        return false;
    // A missing or zero http_port counts as not ready, since the tests need that port.
    readyHttpPort = static_cast<uint16_t>(ready.num("http_port", 0));
    return readyHttpPort != 0;
}

bool SvaUnitProcess::send(const std::string& line)
{
    if (stdinFd < 0)
        return false;
    const std::string data = line + "\n";
    // A partial write counts as failure.
    return ::write(stdinFd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

JsonValue SvaUnitProcess::command(const std::string& line, int timeoutMs)
{
    JsonValue event;
    if (!send(line))
        return event;
    // The event must echo the exact line sent, so replies to other commands stay unclaimed; on a
    // timeout the returned event is the default-constructed one.
    waitEvent(
        [&](const JsonValue& e) {
            const std::string name = e.str("event");
            return (name == "control" || (name == "error" && e.str("source") == "control")) && e.str("line") == line;
        },
        event, timeoutMs);
    return event;
}

void SvaUnitProcess::closeStdin()
{
    closeFd(stdinFd);
}

int SvaUnitProcess::waitExit(int timeoutMs)
{
    // -1 for a child never started; after reaping, the cached code is returned on every call.
    if (pid <= 0)
        return -1;
    if (exited)
        return exitCode;

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true)
    {
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        // After reaping, up to 20 pumps of 10 ms collect the child's remaining output.
        if (result == pid)
        {
            exited = true;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Collect what the child printed last.
            for (int i = 0; i < 20 && stdoutFd >= 0; ++i)
                pump(10);
            return exitCode;
        }
        // A timeout leaves exited false, so stopChild goes on to SIGKILL.
        if (millisecondsUntil(deadline) == 0)
            return -1;
        // pump also serves as the 20 ms pause between waitpid polls.
        pump(20);
    }
}

bool SvaUnitProcess::signal(int signalNumber)
{
    // A reaped child is never signalled.
    return pid > 0 && !exited && ::kill(pid, signalNumber) == 0;
}

std::string SvaUnitProcess::stderrText()
{
    char buffer[4096];
    // Zero-timeout polls read only what is already queued, at most 64 reads of 4096 bytes per
    // call; the text accumulates across calls.
    for (int i = 0; i < 64 && stderrFd >= 0; ++i)
    {
        pollfd entry { stderrFd, POLLIN, 0 };
        if (::poll(&entry, 1, 0) <= 0)
            break;
        const ssize_t count = ::read(stderrFd, buffer, sizeof(buffer));
        if (count <= 0)
            break;
        stderrBuffer.append(buffer, static_cast<size_t>(count));
    }
    return stderrBuffer;
}

std::string SvaUnitProcess::transcript() const
{
    std::string text;
    // Includes lines already taken; a partial line still in stdoutPending is left out.
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace sva::test
