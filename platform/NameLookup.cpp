#include "platform/NameLookup.h"

#if defined (_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <winsock2.h>
 #include <ws2tcpip.h>
 #include <windows.h>
#else
 #include <arpa/inet.h>
 #include <netdb.h>
 #include <netinet/in.h>
 #include <sys/socket.h>
#endif

// ThreadSanitizer cannot follow the C library's own lookup thread (it crashes in its allocator there), so
// its builds take the path that Windows takes.
#if defined (__GLIBC__) && ! defined (__SANITIZE_THREAD__)
 #define SVA_LOOKUP_BY_C_LIBRARY 1
#else
 #define SVA_LOOKUP_BY_C_LIBRARY 0
 #include <atomic>
 #include <chrono>
 #include <condition_variable>
 #include <mutex>
 #if ! defined (_WIN32)
  #include <thread>
 #endif
#endif

namespace sva::platform
{

namespace
{
    bool firstIpv4Of (const addrinfo* list, std::uint32_t& address)
    {
        for (auto* entry = list; entry != nullptr; entry = entry->ai_next)
        {
            if (entry->ai_family == AF_INET && entry->ai_addr != nullptr)
            {
                address = reinterpret_cast<const sockaddr_in*> (entry->ai_addr)->sin_addr.s_addr;
                return true;
            }
        }
        return false;
    }

    bool readDottedIpv4 (const std::string& host, std::uint32_t& address)
    {
        in_addr parsed {};
        if (inet_pton (AF_INET, host.c_str(), &parsed) != 1)
            return false;
        address = parsed.s_addr;
        return true;
    }

#if SVA_LOOKUP_BY_C_LIBRARY
    /** The C library's own helper thread resolves the name. A lookup given up while it still runs is left to
        that thread, which keeps writing into the request until it ends; the request (a few hundred bytes) is
        then never freed, rather than freed under it. No code of ours runs on that thread, so this library can
        be unloaded while it works. */
    bool resolveName (const std::string& host, std::uint32_t& address, const ShouldStop& shouldStop)
    {
        struct Lookup
        {
            std::string name;
            addrinfo hints {};
            gaicb request {};
        };

        auto* lookup = new Lookup();
        lookup->name = host;
        lookup->hints.ai_family = AF_INET;
        lookup->hints.ai_socktype = SOCK_STREAM;
        lookup->request.ar_name = lookup->name.c_str();
        lookup->request.ar_request = &lookup->hints;

        gaicb* requests[] = { &lookup->request };
        if (getaddrinfo_a (GAI_NOWAIT, requests, 1, nullptr) != 0)
        {
            delete lookup;
            return false;
        }

        const auto finish = [lookup, &address]
        {
            // The helper thread sets the result while it holds the library's lock on its requests and may
            // still look at the request until it lets go; gai_suspend takes that lock, so after it the
            // request is ours alone.
            const gaicb* done[] = { &lookup->request };
            const timespec now { 0, 0 };
            gai_suspend (done, 1, &now);

            const bool found = gai_error (&lookup->request) == 0 && firstIpv4Of (lookup->request.ar_result, address);
            if (lookup->request.ar_result != nullptr)
                freeaddrinfo (lookup->request.ar_result);
            delete lookup;
            return found;
        };

        for (;;)
        {
            if (gai_error (&lookup->request) != EAI_INPROGRESS)
                return finish();

            if (shouldStop && shouldStop())
            {
                if (gai_cancel (&lookup->request) == EAI_CANCELED || gai_error (&lookup->request) != EAI_INPROGRESS)
                    finish();
                return false;
            }

            const gaicb* waiting[] = { &lookup->request };
            const timespec slice { 0, static_cast<long> (stopCheckIntervalMs) * 1000000L };
            gai_suspend (waiting, 1, &slice);
        }
    }
#else
    /** One lookup, shared by the caller and the thread that resolves it: whichever lets go of it last
        deletes it, so a caller that gives up leaves the thread nothing freed to write into. */
    struct Lookup
    {
        std::string name;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool found = false;
        std::uint32_t address = 0;
        std::atomic<int> holders { 2 };

        void release()
        {
            if (holders.fetch_sub (1) == 1)
                delete this;
        }

        void resolve()
        {
            addrinfo hints {};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* list = nullptr;
            std::uint32_t resolved = 0;
            const bool ok = getaddrinfo (name.c_str(), nullptr, &hints, &list) == 0 && firstIpv4Of (list, resolved);
            if (list != nullptr)
                freeaddrinfo (list);

            {
                const std::lock_guard<std::mutex> guard (mutex);
                done = true;
                found = ok;
                address = resolved;
            }
            finished.notify_all();
        }
    };

   #if defined (_WIN32)
    struct ThreadStart
    {
        Lookup* lookup;
        HMODULE library;
    };

    /** The thread holds this library loaded while it runs and lets go of it as it ends (the system's own way
        for a thread that may outlive whoever started it), so the library cannot go while its code runs. */
    DWORD WINAPI lookupThread (void* context)
    {
        const auto start = *static_cast<ThreadStart*> (context);
        delete static_cast<ThreadStart*> (context);

        start.lookup->resolve();
        start.lookup->release();

        if (start.library != nullptr)
            FreeLibraryAndExitThread (start.library, 0);
        return 0;
    }

    bool startLookupThread (Lookup* lookup)
    {
        // Taken here, before the thread exists, and given back by the thread as it ends.
        HMODULE library = nullptr;
        if (! GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR> (&lookupThread), &library))
            library = nullptr;

        auto* start = new ThreadStart { lookup, library };
        HANDLE thread = CreateThread (nullptr, 0, lookupThread, start, 0, nullptr);
        if (thread == nullptr)
        {
            delete start;
            if (library != nullptr)
                FreeLibrary (library);
            return false;
        }

        CloseHandle (thread);
        return true;
    }
   #else
    bool startLookupThread (Lookup* lookup)
    {
        try
        {
            std::thread ([lookup] { lookup->resolve(); lookup->release(); }).detach();
            return true;
        }
        catch (...)
        {
            return false;
        }
    }
   #endif

    bool resolveName (const std::string& host, std::uint32_t& address, const ShouldStop& shouldStop)
    {
        auto* lookup = new Lookup();
        lookup->name = host;
        if (! startLookupThread (lookup))
        {
            delete lookup;
            return false;
        }

        bool found = false;
        {
            std::unique_lock<std::mutex> guard (lookup->mutex);
            while (! lookup->done)
            {
                if (shouldStop && shouldStop())
                    break;
                lookup->finished.wait_for (guard, std::chrono::milliseconds (stopCheckIntervalMs));
            }

            if (lookup->done && lookup->found)
            {
                address = lookup->address;
                found = true;
            }
        }

        lookup->release();
        return found;
    }
#endif
} // namespace

bool lookUpIpv4 (const std::string& host, std::uint32_t& address, const ShouldStop& shouldStop)
{
    if (readDottedIpv4 (host, address))
        return true;
    if (host.empty() || ! initialiseSockets())
        return false;
    return resolveName (host, address, shouldStop);
}

} // namespace sva::platform
