#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

namespace sva::fuzz
{

/** The message manager exists (the calling thread becomes the message thread when there is none yet). */
void prepareJuce();

/** A folder of this process for the files an entry writes; the same on every call. */
juce::File scratchFolder();

[[noreturn]] inline void broken (const char* what, const char* file, int line)
{
    std::fprintf (stderr, "%s:%d: broken promise: %s\n", file, line, what);
    std::abort();
}

} // namespace sva::fuzz

#define SVA_FUZZ_REQUIRE(condition) \
    do { if (! (condition)) ::sva::fuzz::broken (#condition, __FILE__, __LINE__); } while (false)

namespace sva::fuzz
{

/** Sets (or, with nullptr, removes) an environment variable of this process. */
void setEnvironment (const char* name, const char* value);

} // namespace sva::fuzz
