#pragma once

// The built standalone program started as a user starts it, as a child process of the test.

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sva::test::standalone
{

/** The standalone program as a child process on the given display, its error output kept in a file. */
class RunningProgram
{
public:
    RunningProgram (const std::string& display, const std::string& errorLog)
    {
        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            setenv ("DISPLAY", display.c_str(), 1);
            const int devNull = open ("/dev/null", O_RDWR);
            const int log = open (errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2 (devNull, 0);
            dup2 (devNull, 1);
            dup2 (log >= 0 ? log : devNull, 2);
            execl (SVA_STANDALONE_PROGRAM, SVA_STANDALONE_PROGRAM, (char*) nullptr);
            _exit (127);
        }
    }

    ~RunningProgram() { stop(); }

    bool isRunning()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            exitStatus = status;
            return false;
        }
        return true;
    }

    /** Sends the signal and waits up to timeoutMs for the program to end; whether it did. */
    bool endWith (int signal, int timeoutMs)
    {
        if (! isRunning())
            return true;
        kill (pid, signal);
        for (int waited = 0; waited < timeoutMs / 50 && isRunning(); ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        return ! isRunning();
    }

    /** Asks the program to end, and makes sure it does. */
    void stop()
    {
        if (endWith (SIGTERM, 5000))
            return;
        if (isRunning())
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }

    int exitStatus = -1;

private:
    pid_t pid = -1;
};

inline std::string contentOf (const std::string& path)
{
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

template <typename Predicate>
bool waitUntil (Predicate&& predicate, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

} // namespace sva::test::standalone
