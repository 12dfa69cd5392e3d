#pragma once

#include <thread>

namespace sva::test
{

/** Makes and joins one thread, so that a thread the runtime starts along with a program's first thread of its
    own (ThreadSanitizer's background thread) already exists when a test counts the process's threads before
    the work whose threads it measures. */
inline void startRuntimeThreads()
{
    std::thread ([] {}).join();
}

} // namespace sva::test
