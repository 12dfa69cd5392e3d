# Debian ships GoogleTest for the build machine only; a Windows build compiles its sources
# (libgtest-dev, /usr/src/googletest) for the target, under the same GTest::gtest name.
set(SVA_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest sources for cross builds")
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE) # MinGW: GoogleTest's own Windows threading
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${SVA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
endif()
