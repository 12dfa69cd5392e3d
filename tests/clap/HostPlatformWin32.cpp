// The Windows side of the test host: LoadLibraryW, the PE export table, Toolhelp thread lists, and a
// main loop that pumps the thread's window messages, which carry the framework's posted calls and timers.
#include "tests/clap/ClapTestHost.h"
#include "tests/clap/HostPlatform.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace sva::test::clap
{
namespace
{

// Asks for the needed length first, then converts; an empty text or a failed conversion gives an
// empty string.
std::wstring widen (const std::string& text)
{
    const auto length = MultiByteToWideChar (CP_UTF8, 0, text.c_str(), (int) text.size(), nullptr, 0);
    std::wstring wide ((std::size_t) std::max (0, length), L'\0');
    if (length > 0)
        MultiByteToWideChar (CP_UTF8, 0, text.c_str(), (int) text.size(), wide.data(), length);
    return wide;
}

// With -1 the length counts the terminator, so a length of 1 is an empty string and 0 is a
// failure.
std::string narrow (const wchar_t* text)
{
    const auto length = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string result ((std::size_t) length, '\0');
    WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.pop_back(); // the terminator
    return result;
}

/** A PE file's bytes, read with bounds checks; relative virtual addresses map through the section table. */
class PeFile
{
public:
    // Reads the whole file; a missing file leaves bytes empty, so every later read fails.
    explicit PeFile (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary);
        bytes.assign (std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>());
    }

    template <typename T>
    bool read (std::size_t offset, T& out) const
    {
        // Checked by subtraction so a huge offset cannot overflow offset + sizeof (T).
        if (offset > bytes.size() || bytes.size() - offset < sizeof (T))
            return false;
        std::memcpy (&out, bytes.data() + offset, sizeof (T));
        return true;
    }

    // Finds the section whose address range holds the RVA and converts it to a file offset; an
    // offset past the file's end counts as not found.
    bool offsetOfRva (DWORD rva, std::size_t& offset) const
    {
        for (const auto& section : sections)
        {
            // The larger of raw and virtual sizes, so an RVA inside either counts for this
            // section.
            const auto size = std::max<DWORD> (section.SizeOfRawData, section.Misc.VirtualSize);
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
            {
                offset = section.PointerToRawData + (rva - section.VirtualAddress);
                return offset < bytes.size();
            }
        }
        return false;
    }

    std::string stringAt (std::size_t offset) const
    {
        std::string text;
        // Stops at a NUL, at the end of the file or after 4096 characters.
        while (offset < bytes.size() && bytes[offset] != 0 && text.size() < 4096)
            text += bytes[offset++];
        return text;
    }

    /** The export directory of a 64-bit image; false when the file is not one or exports nothing. */
    bool exportDirectory (IMAGE_EXPORT_DIRECTORY& directory)
    {
        IMAGE_DOS_HEADER dos {};
        IMAGE_NT_HEADERS64 nt {};
        // Only a 64-bit image passes: a 32-bit one fails the optional-header magic check.
        if (! read (0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || ! read ((std::size_t) dos.e_lfanew, nt)
            || nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            return false;

        // The section table starts right after the optional header, whose size the file header
        // gives.
        const auto sectionTable = (std::size_t) dos.e_lfanew + offsetof (IMAGE_NT_HEADERS64, OptionalHeader)
                                  + nt.FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i)
        {
            IMAGE_SECTION_HEADER section {};
            if (! read (sectionTable + i * sizeof (IMAGE_SECTION_HEADER), section))
                return false;
            sections.push_back (section);
        }

        const auto& entry = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        std::size_t offset = 0;
        // An export entry with address 0 means the image exports nothing.
        return entry.VirtualAddress != 0 && offsetOfRva (entry.VirtualAddress, offset) && read (offset, directory);
    }

private:
    std::vector<char> bytes;
    std::vector<IMAGE_SECTION_HEADER> sections;
};

using GetThreadDescriptionFn = HRESULT (WINAPI*) (HANDLE, PWSTR*);
using QueryThreadFn = LONG (WINAPI*) (HANDLE, int, PVOID, ULONG, PULONG);
constexpr int threadStartAddressClass = 9; // ThreadQuerySetWin32StartAddress

// Looks up a function in a module already in the process without loading it; null when either the
// module or the export is absent.
template <typename Function>
Function systemFunction (const wchar_t* module, const char* name)
{
    Function function = nullptr;
    if (auto* handle = GetModuleHandleW (module))
        if (auto* address = GetProcAddress (handle, name))
            std::memcpy (&function, &address, sizeof (function));
    return function;
}

/** The file name of the module a thread started in, e.g. "ntdll.dll" for the system's thread pool. */
std::string startModuleOf (HANDLE thread, QueryThreadFn queryThread)
{
    void* start = nullptr;
    // A status of 0 is success; anything else, or no query function, gives an empty name.
    if (queryThread == nullptr || queryThread (thread, threadStartAddressClass, &start, sizeof (start), nullptr) != 0)
        return {};

    HMODULE module = nullptr;
    wchar_t file[MAX_PATH] {};
    // No reference is taken on the module, so none has to be released.
    if (! GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR> (start), &module)
        || GetModuleFileNameW (module, file, MAX_PATH) == 0)
        return {};

    const auto path = narrow (file);
    // With no separator find_last_of gives npos, and npos + 1 is 0, so the whole path is kept.
    return path.substr (path.find_last_of ("\\/") + 1);
}


} // namespace

void* openLibrary (const std::string& path, std::string& error)
{
    // The path is converted from UTF-8 so non-ASCII paths load.
    auto* module = LoadLibraryW (widen (path).c_str());
    if (module == nullptr)
        error = "LoadLibraryW failed with error " + std::to_string (GetLastError());
    return module;
}

void* librarySymbol (void* handle, const char* name)
{
    void* symbol = nullptr;
    // A missing export yields null.
    if (auto address = GetProcAddress (static_cast<HMODULE> (handle), name))
        std::memcpy (&symbol, &address, sizeof (symbol));
    return symbol;
}

void closeLibrary (void* handle)
{
    FreeLibrary (static_cast<HMODULE> (handle));
}

bool libraryIsLoaded (const std::string& path)
{
    // No reference is taken, so nothing is given back.
    return GetModuleHandleW (widen (path).c_str()) != nullptr;
}

std::set<std::string> exportedSymbols (const std::string& path)
{
    std::set<std::string> names;
    // A file that cannot be read, is not 64-bit or has no exports yields an empty set.
    PeFile file (path);
    IMAGE_EXPORT_DIRECTORY directory {};
    if (! file.exportDirectory (directory))
        return names;

    std::size_t nameTable = 0;
    if (! file.offsetOfRva (directory.AddressOfNames, nameTable))
        return names;

    // Each entry of the names table is a 4-byte RVA of a NUL-terminated name; unreadable entries
    // are skipped, and exports that have only an ordinal are never listed.
    for (DWORD i = 0; i < directory.NumberOfNames; ++i)
    {
        DWORD nameRva = 0;
        std::size_t nameOffset = 0;
        if (file.read (nameTable + i * sizeof (DWORD), nameRva) && file.offsetOfRva (nameRva, nameOffset))
            names.insert (file.stringAt (nameOffset));
    }
    return names;
}

//==============================================================================
void ClapTestHost::waitForEvents (int wait)
{
    // What a Windows host's main loop does: dispatch the thread's messages, then sleep until more arrive.
    // A bound keeps a flood of messages from starving the rest of the loop.
    MSG message {};
    // At most 256 messages per call.
    for (int i = 0; i < 256 && PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE); ++i)
    {
        TranslateMessage (&message);
        DispatchMessageW (&message);
    }

    // Waits up to min(wait, 5) ms; MWMO_INPUTAVAILABLE also returns at once when messages are
    // already queued, such as those left past the 256.
    MsgWaitForMultipleObjectsEx (0, nullptr, (DWORD) std::min (wait, 5), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

std::vector<std::string> threadNameList()
{
    // Present from Windows 10 1607 on and in Wine: looked up, so that older systems still list ids.
    const auto getDescription = systemFunction<GetThreadDescriptionFn> (L"kernel32.dll", "GetThreadDescription");
    const auto queryThread = systemFunction<QueryThreadFn> (L"ntdll.dll", "NtQueryInformationThread");

    std::vector<std::string> names;
    // The snapshot covers threads of every process, so each entry is filtered by owner below.
    const auto snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return names;

    THREADENTRY32 entry {};
    entry.dwSize = sizeof (entry);
    for (auto more = Thread32First (snapshot, &entry); more; more = Thread32Next (snapshot, &entry))
    {
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;

        std::string name, startModule;
        // When the thread cannot be opened, neither description nor start module is known and the
        // id alone names it.
        if (auto thread = OpenThread (THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID))
        {
            PWSTR description = nullptr;
            if (getDescription != nullptr && SUCCEEDED (getDescription (thread, &description)) && description != nullptr)
            {
                name = narrow (description);
                LocalFree (description);
            }
            startModule = startModuleOf (thread, queryThread);
            CloseHandle (thread);
        }

        if (name.empty())
            name = "thread " + std::to_string (entry.th32ThreadID);
        // The start module is appended when known, e.g. "thread 4312 (ntdll.dll)".
        names.push_back (startModule.empty() ? name : name + " (" + startModule + ")");
    }

    CloseHandle (snapshot);
    return names;
}

} // namespace sva::test::clap
