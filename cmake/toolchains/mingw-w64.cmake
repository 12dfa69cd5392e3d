# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix thread model, for std::thread and
# std::mutex) and runs what the build must execute (test discovery) under Wine.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake -DSVA_WIN_DEPS_PREFIX=<prefix> ...
# SVA_WIN_DEPS_PREFIX is where scripts/windows-build.sh installs the static libpng and libjpeg.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SVA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SVA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SVA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SVA_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${SVA_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${SVA_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Try-compile projects get the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SVA_WIN_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${SVA_MINGW_TRIPLE})
if(SVA_WIN_DEPS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${SVA_WIN_DEPS_PREFIX})
endif()

# Programs come from the build machine; libraries, headers and packages only from the Windows roots. The
# JUCE package is the exception: its CMake files and juceaide are the build machine's own (see JUCE_DIR).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(SVA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SVA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SVA_WINE})
endif()
