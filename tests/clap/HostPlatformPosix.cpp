// The Linux side of the test host: dlopen, nm, /proc, and poll over the plug-in's descriptors.
#include "tests/clap/ClapTestHost.h"
#include "tests/clap/HostPlatform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>

namespace sva::test::clap
{

void* openLibrary (const std::string& path, std::string& error)
{
    // RTLD_NOW resolves every symbol at load, so a missing one fails here; RTLD_LOCAL keeps the
    // library's symbols from serving later loads.
    auto* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        error = dlerror();
    return handle;
}

void* librarySymbol (void* handle, const char* name)
{
    return dlsym (handle, name);
}

void closeLibrary (void* handle)
{
    dlclose (handle);
}

bool libraryIsLoaded (const std::string& path)
{
    // RTLD_NOLOAD hands out a counted reference when the library is there: give it back at once.
    auto* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose (handle);
    return true;
}

std::set<std::string> exportedSymbols (const std::string& path)
{
    std::set<std::string> names;
    // Lists only dynamic symbols the file defines; output of nm's errors is discarded, so a
    // missing file gives an empty set.
    const auto command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char line[1024];
        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            std::string text (line);
            while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            // The name is the last space-separated field of each line, after the address and the
            // type letter.
            const auto lastSpace = text.rfind (' ');
            if (lastSpace != std::string::npos)
                names.insert (text.substr (lastSpace + 1));
        }
        pclose (pipe);
    }
    return names;
}

//==============================================================================
void ClapTestHost::waitForEvents (int wait)
{
    // The plug-in may change its descriptors from inside on_fd: work on a snapshot.
    std::vector<pollfd> polled;
    for (const auto& [fd, flags] : fds)
        polled.push_back ({ fd, (short) (((flags & CLAP_POSIX_FD_READ) ? POLLIN : 0) | ((flags & CLAP_POSIX_FD_WRITE) ? POLLOUT : 0)), 0 });

    if (polled.empty())
    {
        // With nothing to poll it sleeps at most 2 ms so the caller's loop keeps turning.
        std::this_thread::sleep_for (std::chrono::milliseconds (std::min (wait, 2)));
        return;
    }

    // Waits at most 5 ms; a timeout or an error returns without calling the plug-in.
    if (poll (polled.data(), (nfds_t) polled.size(), std::min (wait, 5)) <= 0)
        return;

    const auto* fdExt = extension<clap_plugin_posix_fd_support_t> (SVA_CLAP_EXT_POSIX_FD_SUPPORT);
    for (const auto& p : polled)
    {
        // Skips a descriptor the plug-in removed during an earlier on_fd call in this loop, and
        // does nothing when the plug-in lacks the extension.
        if (p.revents == 0 || fds.count (p.fd) == 0 || fdExt == nullptr)
            continue;

        std::uint32_t flags = 0;
        if (p.revents & POLLIN) flags |= CLAP_POSIX_FD_READ;
        if (p.revents & POLLOUT) flags |= CLAP_POSIX_FD_WRITE;
        // Error, hang-up and invalid descriptor all reach the plug-in as one error flag.
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) flags |= CLAP_POSIX_FD_ERROR;
        ++onFdCalls;
        fdExt->on_fd (plugin, p.fd, flags);
    }
}

//==============================================================================
std::vector<std::string> threadNameList()
{
    std::vector<std::string> names;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
        {
            // Skips "." and "..", leaving one entry per thread id.
            if (entry->d_name[0] == '.')
                continue;
            // Each thread's comm file holds its name on one line.
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline (comm, name);
            names.push_back (name);
        }
        closedir (dir);
    }
    return names;
}

} // namespace sva::test::clap
