/*
 * Isolates a test process on Linux. It moves the process into a new network namespace, brings up
 * that namespace's loopback and checks that nothing else is visible. It also points the home, XDG,
 * editor-settings and temporary folders at a fresh folder under /tmp.
 */
#include "tests/support/NetIsolation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined (_WIN32)
 #include "tests/support/win/NetIsolationWindows.inl"
#else

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sva::test
{

bool enterPrivateNetworkNamespace (std::string& error)
{
    // A new network namespace starts with only a loopback interface, and that interface is down.
    if (unshare (CLONE_NEWNET) != 0)
    {
        error = std::string ("unshare(CLONE_NEWNET) failed: ") + std::strerror (errno)
              + " (the tests must run as root or with CAP_SYS_ADMIN so that they cannot reach the real network)";
        return false;
    }

    const int fd = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = std::string ("socket() failed: ") + std::strerror (errno);
        return false;
    }

    ifreq request {};
    std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first and the up and running bits added, so the other flags of lo keep
    // their values; the second ioctl runs only if the first succeeded.
    bool ok = ioctl (fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ioctl (fd, SIOCSIFFLAGS, &request) == 0;
    if (! ok)
        error = std::string ("bringing up loopback failed: ") + std::strerror (errno);
    close (fd);

    // A failing getifaddrs also counts as showing more than loopback.
    if (ok && ! onlyLoopbackVisible())
    {
        error = "the new network namespace unexpectedly shows interfaces other than loopback";
        return false;
    }

    return ok;
}

bool onlyLoopbackVisible()
{
    ifaddrs* list = nullptr;
    if (getifaddrs (&list) != 0)
        return false;

    bool onlyLoopback = true;
    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
        if (std::strcmp (entry->ifa_name, "lo") != 0)
            onlyLoopback = false;

    freeifaddrs (list);
    return onlyLoopback;
}

std::string redirectUserFoldersToTemporary()
{
    char pattern[] = "/tmp/sva-test-home-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern must be a writable array; a folder that
    // cannot be made aborts the process rather than letting tests write to the real home.
    const char* folder = mkdtemp (pattern);
    if (folder == nullptr)
        std::abort();

    const std::string home (folder);
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv ("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    // The editor-settings file is machine-wide (/var/.SVA); this variable moves it into the temporary home.
    setenv ("SVA_EDITOR_SETTINGS_DIR", (home + "/.SVA").c_str(), 1);
    // A temporary folder of this process's own: test processes run side by side, and two of them picking
    // the same "unused" name in a shared /tmp would share (and delete) each other's files.
    const std::string temporary = home + "/tmp";
    if (mkdir (temporary.c_str(), 0700) != 0)
        std::abort();
    setenv ("TMPDIR", temporary.c_str(), 1);
    return home;
}

} // namespace sva::test

#endif
