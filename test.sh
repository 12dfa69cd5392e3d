#!/usr/bin/env bash
# Set-up, build, and the whole test suite through CTest.
#   ./test.sh           Release build in build/
#   ./test.sh --asan    AddressSanitizer + UBSan build in build-asan/
#   ./test.sh --tsan    ThreadSanitizer build in build-tsan/
#   ./test.sh --windows cross-build for 64-bit Windows in build-win/, then its tests under Wine
#                       (scripts/windows-build.sh, scripts/windows-test.sh; arguments: a program pattern)
#   ./test.sh --fuzz [seconds]
#                       clang + libFuzzer build in build-fuzz/, then every fuzz target for that long
#                       (default 600 s each; scripts/fuzz.sh)
# Extra arguments after the option go to ctest (for example -R Discovery). Without them, the tests of
# destruction, restoring and the connection then run once more on a starved CPU (scripts/starved-cpu.sh).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

dir=build
cmake_args=()
case "${1:-}" in
    --windows) shift; scripts/windows-build.sh; exec scripts/windows-test.sh "$@" ;;
    --fuzz) shift; exec scripts/fuzz.sh "$@" ;;
    --asan) dir=build-asan; cmake_args=(-DSVA_SANITIZE_ADDRESS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo); shift ;;
    --tsan) dir=build-tsan; cmake_args=(-DSVA_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo); shift ;;
esac

if [ "$(id -u)" -ne 0 ]; then
    echo "The tests isolate themselves in private network namespaces and need root (or CAP_SYS_ADMIN)." >&2
fi

sva_build "$dir" "${cmake_args[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/support/tsan.supp}"
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
if [ $# -eq 0 ]; then
    scripts/starved-cpu.sh "$dir"
fi
