// The Windows side of the test harness's isolation, included by tests/support/NetIsolation.cpp.
//
// A Windows program cannot leave the network by itself. The cross-built tests run under Wine, and
// scripts/windows-test.sh starts Wine (its server, and so every socket it creates) inside a private network
// namespace of its own with a fresh Wine prefix, then sets SVA_ISOLATED_BY_RUNNER=1. Here the program
// refuses to run without that promise, and checks what it can see: no IPv4 address but loopback and the
// test hosts' 10.77.0.0/16.

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <filesystem>
#include <vector>

namespace sva::test
{

namespace
{
    bool isLoopback (DWORD networkOrderAddress) { return (ntohl (networkOrderAddress) >> 24) == 127; }
    bool isTestHost (DWORD networkOrderAddress) { return (ntohl (networkOrderAddress) >> 16) == ((10u << 8) | 77u); }

    /** Every IPv4 address the system lists, or false when the table cannot be read. */
    bool readAddresses (std::vector<DWORD>& addresses)
    {
        std::vector<unsigned char> buffer;
        ULONG size = 0;

        for (int attempt = 0; attempt < 5; ++attempt)
        {
            const auto result = GetIpAddrTable (buffer.empty() ? nullptr : reinterpret_cast<PMIB_IPADDRTABLE> (buffer.data()),
                                                &size, FALSE);
            if (result == NO_ERROR)
            {
                const auto* table = reinterpret_cast<const MIB_IPADDRTABLE*> (buffer.data());
                addresses.clear();
                for (DWORD i = 0; i < table->dwNumEntries; ++i)
                    addresses.push_back (table->table[i].dwAddr);
                return true;
            }

            if (result != ERROR_INSUFFICIENT_BUFFER)
                return false;

            buffer.assign (size, 0);
        }

        return false;
    }
} // namespace

bool enterPrivateNetworkNamespace (std::string& error)
{
    const char* promise = std::getenv ("SVA_ISOLATED_BY_RUNNER");
    if (promise == nullptr || std::strcmp (promise, "1") != 0)
    {
        error = "SVA_ISOLATED_BY_RUNNER=1 is not set: run the Windows tests through scripts/windows-test.sh, "
                "which starts Wine inside a private network namespace";
        return false;
    }

    std::vector<DWORD> addresses;
    if (! readAddresses (addresses))
    {
        error = "the IPv4 address table cannot be read";
        return false;
    }

    for (const auto address : addresses)
    {
        if (! isLoopback (address) && ! isTestHost (address))
        {
            in_addr shown {};
            shown.s_addr = address;
            error = std::string ("an address outside loopback and 10.77.0.0/16 is visible: ") + inet_ntoa (shown);
            return false;
        }
    }

    return true;
}

bool onlyLoopbackVisible()
{
    std::vector<DWORD> addresses;
    if (! readAddresses (addresses))
        return false;

    for (const auto address : addresses)
        if (! isLoopback (address))
            return false;

    return true;
}

std::string redirectUserFoldersToTemporary()
{
    // The shell folders cannot be redirected from inside the process; the runner gives every test process a
    // fresh user profile instead. This folder is the process's own scratch space, removed at exit.
    std::error_code ignored;
    const auto base = std::filesystem::temp_directory_path (ignored);
    const auto folder = base / ("sva-test-home-" + std::to_string (GetCurrentProcessId()) + "-"
                                + std::to_string (GetTickCount64()));
    if (! std::filesystem::create_directories (folder, ignored))
        std::abort();

    // The editor-settings file is machine-wide (ProgramData); this variable moves it into the scratch space.
    _putenv_s ("SVA_EDITOR_SETTINGS_DIR", (folder / ".SVA").string().c_str());
    return folder.string();
}

} // namespace sva::test
