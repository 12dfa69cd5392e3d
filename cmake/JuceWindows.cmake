# JUCE on 64-bit Windows, cross-built with MinGW-w64 (cmake/toolchains/mingw-w64.cmake).
# Debian's JUCE carries no codec or image-library sources: FLAC and Ogg are switched off (the plug-in reads
# no audio files), PNG and JPEG come from the static libraries that scripts/windows-build.sh builds from
# Debian's source packages, zlib from libz-mingw-w64-dev, and networking uses WinINet instead of curl.

find_path(SVA_WIN_PNG_INCLUDE png.h PATH_SUFFIXES libpng16 REQUIRED)
find_path(SVA_WIN_JPEG_INCLUDE jpeglib.h REQUIRED)
find_library(SVA_WIN_PNG_LIB NAMES libpng16.a libpng.a png16 png REQUIRED)
find_library(SVA_WIN_JPEG_LIB NAMES libjpeg.a jpeg REQUIRED)
find_library(SVA_WIN_ZLIB_LIB NAMES libz.a z REQUIRED)

set(SVA_JUCE_SYSTEM_LIBS ${SVA_WIN_PNG_LIB} ${SVA_WIN_JPEG_LIB} ${SVA_WIN_ZLIB_LIB})

# Every DLL and program carries its own C++ runtime, so nothing needs MinGW's DLLs next to it. JUCE's
# larger translation units exceed the default COFF section count without big objects.
add_link_options(-static)
add_compile_options(-Wa,-mbig-obj)

function(sva_configure_juce_for_windows target)
    target_compile_definitions(${target} PUBLIC
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0)

    # The jpeglib.h wrapper must come before the real header.
    target_include_directories(${target} SYSTEM BEFORE PUBLIC
        ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/toolchains/mingw-include)
    target_include_directories(${target} SYSTEM PUBLIC ${SVA_WIN_PNG_INCLUDE} ${SVA_WIN_JPEG_INCLUDE})
endfunction()
