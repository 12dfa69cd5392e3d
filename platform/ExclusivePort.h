#pragma once

#include <cstdint>

namespace sva::platform
{

/** Makes an unbound datagram socket claim its port for itself when it binds: no other socket, with or
    without address reuse, can then bind the same port and take its datagrams. Windows needs an option of
    its own for that (SO_EXCLUSIVEADDRUSE); elsewhere it is enough that the socket asks for no address
    reuse. Returns false when the option is refused. */
bool claimPortExclusively (std::intptr_t nativeSocketHandle);

/** Keeps the socket out of child processes: a program the host starts would otherwise inherit it and, once
    this process closes and binds the port anew, keep receiving the datagrams meant for it. */
bool keepFromChildProcesses (std::intptr_t nativeSocketHandle);

/** Right after a bind that failed, on the same thread: whether it failed because another socket holds the
    port (rather than, say, a port the user may not bind). */
bool lastBindFailedBecausePortIsHeld();

} // namespace sva::platform
