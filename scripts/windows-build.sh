#!/usr/bin/env bash
# Cross-builds every deliverable and the test programs for 64-bit Windows with MinGW-w64.
#   scripts/windows-build.sh [targets...]     (all targets when none are named)
# Environment:
#   SVA_WIN_BUILD_DIR   the build tree (default: build-win in the repository)
#   SVA_WIN_DEPS_DIR    static libpng/libjpeg for MinGW and their sources (default: build-win-deps);
#                       kept between runs, so only the first run builds them
#   SVA_JOBS            parallel compile jobs (default: all cores)
#   SVA_WIN_CMAKE_ARGS  further CMake options, e.g. "-DSVA_ONLY_TEST_DIRS=processor;host"
# Installs the Debian packages it needs (as root). libpng and libjpeg have no MinGW packages in Debian:
# they are built here from Debian's own source packages.
set -euo pipefail

SVA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${SVA_WIN_BUILD_DIR:-$SVA_ROOT/build-win}"
deps_dir="${SVA_WIN_DEPS_DIR:-$SVA_ROOT/build-win-deps}"
jobs="${SVA_JOBS:-$(nproc)}"
toolchain="$SVA_ROOT/cmake/toolchains/mingw-w64.cmake"
prefix="$deps_dir/prefix"

# The common set-up installs the Linux build's packages; the cross build uses several of them too (JUCE's
# modules, CMake package and juceaide, the FST headers, GoogleTest's sources).
source "$SVA_ROOT/scripts/setup.sh"

SVA_WIN_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64 libz-mingw-w64-dev wine64 xvfb xauth dpkg-dev)

# The mirror the system already uses for bookworm main (deb822 or one-line format).
system_mirror() {
    local mirror=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        mirror="$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)"
    fi
    if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
        mirror="$(awk '$1 == "deb" && $0 ~ / bookworm / { for (i = 2; i <= NF; ++i) if ($i ~ /^https?:/) { print $i; exit } }' /etc/apt/sources.list)"
    fi
    echo "${mirror:-http://deb.debian.org/debian}"
}

# Downloads Debian's source packages through a private sources list, leaving the system's apt state alone.
fetch_debian_sources() {
    local apt_dir="$deps_dir/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps_dir/src"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(system_mirror) bookworm main" \
        > "$apt_dir/sources.list"

    local apt_opts=(
        -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)

    apt-get "${apt_opts[@]}" update
    (cd "$deps_dir/src" && apt-get "${apt_opts[@]}" source "$@")
}

cmake_cross_dep() {
    local source_dir="$1"; shift
    local build="$deps_dir/build/$(basename "$source_dir")"
    rm -rf "$build"
    cmake -S "$source_dir" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@"
    cmake --build "$build" --parallel "$jobs"
    cmake --install "$build"
}

# Static libpng and libjpeg in $prefix, built once; a stamp file records what was built.
build_image_libraries() {
    local stamp="$prefix/.built-from"
    local wanted="libpng1.6 libjpeg-turbo (bookworm)"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
        return 0
    fi

    rm -rf "$deps_dir/src" "$prefix"
    fetch_debian_sources libpng1.6 libjpeg-turbo

    local png_src jpeg_src
    png_src="$(find "$deps_dir/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)"
    jpeg_src="$(find "$deps_dir/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)"
    [ -n "$png_src" ] && [ -n "$jpeg_src" ] || { echo "Debian's libpng/libjpeg sources are missing" >&2; exit 1; }

    # zlib comes from libz-mingw-w64-dev.
    cmake_cross_dep "$png_src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DPNG_HARDWARE_OPTIMIZATIONS=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
    # SIMD would need nasm; the plug-in decodes a handful of small pictures.
    cmake_cross_dep "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
        -DCMAKE_INSTALL_DOCDIR="$deps_dir/build/unused-docs" -DCMAKE_INSTALL_MANDIR="$deps_dir/build/unused-docs"
    # Debian's libjpeg-dev ships the internal header too, and JUCE's loader includes it.
    cp "$jpeg_src/jpegint.h" "$prefix/include/"

    echo "$wanted" > "$stamp"
}

sva_install_missing_packages "${SVA_WIN_PACKAGES[@]}"
build_image_libraries

juce_dir="$(dirname "$(find /usr/lib -path '*/cmake/JUCE-7.0.5/JUCEConfig.cmake' -print -quit)")"

# Paths below the repository (the toolchain's include wrapper, the image libraries' prefix) hash the same in
# every clone, so ccache's objects serve fresh checkouts too.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$SVA_ROOT}"

# Test discovery runs the test programs under Wine while building; it gets a prefix of its own, never
# the one the test run uses inside its private network namespace.
export WINEPREFIX="$build_dir/wine-build-prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

cmake -S "$SVA_ROOT" -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DSVA_WIN_DEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR="$juce_dir" \
    -DSVA_BUILD_BENCH=OFF \
    ${SVA_WIN_CMAKE_ARGS:-}

if [ $# -gt 0 ]; then
    cmake --build "$build_dir" --parallel "$jobs" --target "$@"
else
    cmake --build "$build_dir" --parallel "$jobs"
fi
