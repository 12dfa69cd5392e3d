// main() for every test program: it leaves the real network and the real home folder behind before
// anything else runs, and refuses to run the tests when it cannot.
#include "tests/support/NetIsolation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined (_WIN32)
 #include <filesystem>
#endif

#if SVA_TEST_WITH_JUCE
 #include "tests/support/MessageThread.h"
 #include "tests/support/NoDisplay.h"
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Listing the tests runs none of them, so it needs no isolation (CTest lists them while building).
    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    std::string error;
    if (! sva::test::enterPrivateNetworkNamespace (error))
    {
        std::fprintf (stderr, "REFUSING TO RUN: cannot isolate this test process from the network: %s\n", error.c_str());
        return 1;
    }

    const auto home = sva::test::redirectUserFoldersToTemporary();

#if SVA_TEST_WITH_JUCE
   #if defined (__linux__)
    sva::test::pointDisplayAtNothingWhenUnset();
   #endif
    sva::test::MessageThread::initialise();
#endif

    const int result = RUN_ALL_TESTS();

#if SVA_TEST_WITH_JUCE
    sva::test::MessageThread::shutdown();
#endif

    if (std::getenv ("SVA_KEEP_TEST_HOME") == nullptr)
    {
       #if defined (_WIN32)
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
       #else
        std::system (("rm -rf '" + home + "'").c_str());
       #endif
    }

    return result;
}
