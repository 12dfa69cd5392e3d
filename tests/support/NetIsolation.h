#pragma once

#include <string>

namespace sva::test
{

/** Moves the calling thread (and every thread it starts afterwards) into a new, private network
    namespace and brings its loopback interface up. Call it first thing in main(), before any thread
    exists. Returns false with a reason when that is impossible. */
bool enterPrivateNetworkNamespace (std::string& error);

/** True when the process sees no network interface but loopback. */
bool onlyLoopbackVisible();

/** Points HOME and the XDG folders at a fresh temporary folder, so that nothing a test writes lands in
    the real home. Returns the folder. */
std::string redirectUserFoldersToTemporary();

} // namespace sva::test
