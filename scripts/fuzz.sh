#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz/ and runs every one of them.
#   scripts/fuzz.sh [seconds]     (per target, default 600)
# Environment:
#   SVA_FUZZ_JOBS     targets running at once (default 3), each at nice 10
#   SVA_FUZZ_TARGETS  the targets to run, blank-separated (default: all)
# New inputs a run finds go to build-fuzz/fuzz-work/<target>; a crash, hang or broken promise is written
# to build-fuzz/fuzz-findings/<target>/ and makes the script fail. Copy such an input into
# tests/fuzz/corpus/<target>/ (named found-...) once it is mended, so that the replay test keeps it.
# Every target runs in a private network namespace of its own.
set -euo pipefail

SVA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
jobs="${SVA_FUZZ_JOBS:-3}"
build_dir="$SVA_ROOT/build-fuzz"

source "$SVA_ROOT/scripts/setup.sh"
# Only this path needs clang and its fuzzer runtime.
SVA_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
sva_install_missing_packages "${SVA_FUZZ_PACKAGES[@]}"

CC=clang CXX=clang++ cmake -S "$SVA_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSVA_FUZZ=ON -DSVA_BUILD_TESTS=OFF -DSVA_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "$jobs" --target sva_fuzz_all

targets=(report http info dinfo discovery preset host_state settings folders xml_reader parameter_text)
if [ -n "${SVA_FUZZ_TARGETS:-}" ]; then
    read -r -a targets <<< "$SVA_FUZZ_TARGETS"
fi

# Reports are a few hundred bytes; longer inputs only slow the search down (the stored 64 KB inputs are
# still replayed whole by the test suite).
options_for() {
    case "$1" in
        report) echo "-dict=$SVA_ROOT/tests/fuzz/dictionaries/json.dict -max_len=8192" ;;
        parameter_text) echo "-dict=$SVA_ROOT/tests/fuzz/dictionaries/json.dict -max_len=256" ;;
        preset|host_state|settings|xml_reader) echo "-dict=$SVA_ROOT/tests/fuzz/dictionaries/xml.dict" ;;
        *) echo "" ;;
    esac
}

run_target() {
    local name="$1"
    local work="$build_dir/fuzz-work/$name" findings="$build_dir/fuzz-findings/$name"
    mkdir -p "$work" "$findings"
    # The first folder receives what the run discovers; the tree's corpus is only read.
    unshare --net sh -c 'ip link set lo up 2>/dev/null; exec "$@"' fuzz \
        nice -n 10 "$build_dir/tests/fuzz/sva_fuzz_$name" \
            -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$findings/" $(options_for "$name") \
            "$work" "$SVA_ROOT/tests/fuzz/corpus/$name" > "$build_dir/fuzz-$name.log" 2>&1
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

declare -A pids=()
declare -A results=()
for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    echo "fuzzing $name for $seconds s"
    run_target "$name" &
    pids[$name]=$!
done

failed=0
for name in "${targets[@]}"; do
    if wait "${pids[$name]}"; then results[$name]=ok; else results[$name]=FINDING; failed=1; fi
done

echo
printf '%-12s %-8s %s\n' target result executions
for name in "${targets[@]}"; do
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build_dir/fuzz-$name.log" | awk '{print $2}' | tail -1)"
    printf '%-12s %-8s %s\n' "$name" "${results[$name]}" "${runs:-?}"
done
[ "$failed" -eq 0 ] || echo "Findings and logs: $build_dir/fuzz-findings/, $build_dir/fuzz-<target>.log" >&2
exit "$failed"
