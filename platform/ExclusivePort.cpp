#include "platform/ExclusivePort.h"

#if defined (_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <winsock2.h>
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/socket.h>
#endif

namespace sva::platform
{

bool claimPortExclusively (std::intptr_t nativeSocketHandle)
{
    if (nativeSocketHandle < 0)
        return false;

#if defined (_WIN32)
    // Address reuse and exclusive use exclude each other: the first must be off for the second.
    const BOOL off = FALSE, on = TRUE;
    const auto handle = static_cast<SOCKET> (nativeSocketHandle);
    ::setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*> (&off), sizeof (off));
    return ::setsockopt (handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*> (&on), sizeof (on)) == 0;
#else
    const int off = 0;
    return ::setsockopt (static_cast<int> (nativeSocketHandle), SOL_SOCKET, SO_REUSEADDR, &off, sizeof (off)) == 0;
#endif
}

bool keepFromChildProcesses (std::intptr_t nativeSocketHandle)
{
    if (nativeSocketHandle < 0)
        return false;

#if defined (_WIN32)
    return ::SetHandleInformation (reinterpret_cast<HANDLE> (static_cast<SOCKET> (nativeSocketHandle)), HANDLE_FLAG_INHERIT, 0) != 0;
#else
    const int fd = static_cast<int> (nativeSocketHandle);
    const int flags = ::fcntl (fd, F_GETFD);
    return flags >= 0 && ::fcntl (fd, F_SETFD, flags | FD_CLOEXEC) == 0;
#endif
}

bool lastBindFailedBecausePortIsHeld()
{
#if defined (_WIN32)
    // A port claimed for exclusive use refuses a second bind with WSAEACCES, an ordinary one with WSAEADDRINUSE.
    const int error = ::WSAGetLastError();
    return error == WSAEADDRINUSE || error == WSAEACCES;
#else
    return errno == EADDRINUSE;
#endif
}

} // namespace sva::platform
