#!/usr/bin/env bash
# Runs the cross-built Windows test programs under Wine, each test case in a process of its own (as CTest
# does on Linux), inside private network namespaces.
#   scripts/windows-test.sh [program-name-pattern]      e.g. scripts/windows-test.sh 'processor|host'
# Environment:
#   SVA_WIN_BUILD_DIR   the Windows build tree (default: build-win in the repository)
#   SVA_LINUX_BUILD_DIR the Linux build tree that holds the two Linux helpers below (default: build in the
#                       repository); they are built there when missing
#   SVA_UNIT            the Linux sva-unit, for the tests against the simulated unit
#                       (default: its place in the Linux build tree)
#   SVA_WIN_SHARDS      parallel namespaces (default: half the cores, at least 1, at most 8)
#
# Every shard is one `unshare --net` namespace with only loopback (brought up), its own Wine prefix and so
# its own Wine server, which creates every socket of the programs: nothing they do can leave the namespace.
# Between test processes the prefix's user profile is reset, so each process sees fresh folders. The
# programs refuse to run unless SVA_ISOLATED_BY_RUNNER=1 promises this set-up.
# Each shard also runs sva-topology-agent (a Linux program, tests/support/TopologyAgent.cpp) on 127.0.0.1 of
# its namespace: the connection tests ask it for their bridges, peer namespaces and simulated units, which
# it builds inside the shard's namespace and removes when the test process lets go of it.
# Prints gtest's output of failing cases and ends with "N passed, N failed"; exits non-zero on any failure.
set -euo pipefail

SVA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${SVA_WIN_BUILD_DIR:-$SVA_ROOT/build-win}"
wine="${SVA_WINE:-/usr/lib/wine/wine64}"
wineserver="$(dirname "$wine")/wineserver"
case_timeout="${SVA_WIN_CASE_TIMEOUT:-300}"

wine_env() {
    export WINEPREFIX="$1" HOME="$2"
    export WINEDEBUG="${WINEDEBUG:--all}"
    export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer prompts
}

# One namespace: runs the listed cases (lines "program<TAB>case") one process each.
run_shard() {
    local shard_dir="$1" list="$2" template="$3"
    ip link set lo up

    local prefix="$shard_dir/prefix"
    # Hard links share the large, never-written files of the template; the registry and the user folders,
    # which Wine and the tests write, are real copies.
    cp -al "$template" "$prefix"
    for reg in "$template"/*.reg; do cp --remove-destination "$reg" "$prefix/"; done
    rm -rf "$prefix/drive_c/users" "$prefix/drive_c/ProgramData"
    mkdir -p "$shard_dir/home"
    wine_env "$prefix" "$shard_dir/home"

    # The topology agent of this namespace, for the connection tests.
    local agent_pid="" agent_port=47300
    if [ -x "${SVA_TOPOLOGY_AGENT_BIN:-}" ]; then
        "$SVA_TOPOLOGY_AGENT_BIN" "$agent_port" > "$shard_dir/agent.log" 2>&1 &
        agent_pid=$!
        local waited
        for waited in $(seq 50); do
            grep -q '^ready' "$shard_dir/agent.log" 2>/dev/null && break
            sleep 0.1
        done
        export SVA_TOPOLOGY_AGENT="$agent_port"
    fi

    local program test_case index=0
    while IFS=$'\t' read -r program test_case; do
        index=$((index + 1))
        rm -rf "$prefix/drive_c/users" "$prefix/drive_c/ProgramData"
        cp -a "$template/drive_c/users" "$template/drive_c/ProgramData" "$prefix/drive_c/"

        local log="$shard_dir/case-$index.log" rc=0 attempt
        # A Windows process that printed nothing at all never reached the test program's main (Wine failed to
        # start it): that start is tried once more. A case that ran and failed is never run again.
        for attempt in 1 2; do
            rc=0
            SVA_ISOLATED_BY_RUNNER=1 SVA_UNDER_WINE=1 timeout --kill-after=10 "$case_timeout" \
                "$wine" "$program" --gtest_filter="$test_case" --gtest_color=no > "$log" 2>&1 || rc=$?
            if [ "$rc" -eq 0 ] || grep -q '^\[==========\]' "$log"; then
                break
            fi
            if [ "$attempt" -eq 1 ]; then
                echo "(Wine did not start $(basename "$program") for $test_case, exit $rc: once more)" >&2
            fi
        done

        local verdict=passed
        if [ "$rc" -ne 0 ]; then
            verdict=failed
        elif grep -q '^\[  SKIPPED \]' "$log"; then
            verdict=skipped
        elif ! grep -q '^\[  PASSED  \] 1 test' "$log"; then
            verdict=failed # exited 0 without running the case
        fi
        printf '%s\t%s\t%s\t%s\n' "$verdict" "$(basename "$program")" "$test_case" "$log" >> "$shard_dir/results"
    done < "$list"

    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    if [ -n "$agent_pid" ]; then
        kill "$agent_pid" 2>/dev/null || true
        wait "$agent_pid" 2>/dev/null || true
    fi
}

# A Wine prefix made once inside a namespace of its own, with a private HOME, and with real folders
# where Wine would link the user's Documents, Desktop etc. to the real home.
make_template() {
    local template="$1" home="$2"
    wine_env "$template" "$home"
    ip link set lo up
    "$wine" wineboot --init > /dev/null 2>&1 || true
    "$wineserver" -w
    local users="$template/drive_c/users"
    find "$users" -mindepth 2 -maxdepth 2 -type l | while read -r link; do
        rm "$link"
        mkdir -p "$link"
    done
}

# Lists the cases of each program (in a namespace too: the program starts before it knows it only lists).
list_cases() {
    local prefix="$1" home="$2" out="$3"; shift 3
    ip link set lo up
    cp -al "$prefix" "$prefix-list"
    for reg in "$prefix"/*.reg; do cp --remove-destination "$reg" "$prefix-list/"; done
    wine_env "$prefix-list" "$home"
    local program
    for program in "$@"; do
        "$wine" "$program" --gtest_list_tests 2>/dev/null | tr -d '\r' | awk -v program="$program" '
            /^[^ ]/ { suite = $1; next }
            /^  [^ ]/ { print program "\t" suite $1 }' >> "$out"
    done
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    rm -rf "$prefix-list"
}

case "${1:-}" in
    --shard) shift; run_shard "$@"; exit 0 ;;
    --template) shift; make_template "$@"; exit 0 ;;
    --list) shift; list_cases "$@"; exit 0 ;;
esac

if [ "$(id -u)" -ne 0 ]; then
    echo "windows-test.sh runs Wine inside private network namespaces and needs root." >&2
    exit 1
fi

# Programs with windows get a virtual X server; one serves every shard.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x900x24" "$0" "$@"
fi

pattern="${1:-.}"
mapfile -t programs < <(find "$build_dir/tests" -name '*.exe' -not -path '*/CMakeFiles/*' | sort | grep -E "$pattern" || true)
if [ ${#programs[@]} -eq 0 ]; then
    echo "No Windows test programs in $build_dir/tests (run scripts/windows-build.sh first)." >&2
    exit 1
fi

# The Linux helpers of the connection tests: the simulated unit and the topology agent.
linux_build="${SVA_LINUX_BUILD_DIR:-$SVA_ROOT/build}"
export SVA_UNIT="${SVA_UNIT:-$linux_build/tools/sva_unit/sva-unit}"
export SVA_TOPOLOGY_AGENT_BIN="$linux_build/tests/sva-topology-agent"
[ -f "$linux_build/build.ninja" ] || cmake -S "$SVA_ROOT" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$linux_build" --target sva-unit sva-topology-agent > /dev/null

started=$(date +%s)
run_dir="$build_dir/wine-test-run"
rm -rf "$run_dir"
mkdir -p "$run_dir"

# The template prefix is kept between runs (it takes some seconds to make) and always used through copies.
template="$build_dir/wine-template"
stamp="$template/.sva-wine-version"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$("$wine" --version)" ]; then
    rm -rf "$template"
    mkdir -p "$run_dir/template-home"
    unshare --net --fork bash "$0" --template "$template" "$run_dir/template-home"
    "$wine" --version > "$stamp"
fi

unshare --net --fork bash "$0" --list "$template" "$run_dir/template-home" "$run_dir/cases" "${programs[@]}"
total_cases=$(wc -l < "$run_dir/cases")
if [ "$total_cases" -eq 0 ]; then
    echo "The Windows test programs list no test cases." >&2
    exit 1
fi

shards="${SVA_WIN_SHARDS:-$(( $(nproc) / 2 ))}"
[ "$shards" -ge 1 ] || shards=1
[ "$shards" -le 8 ] || shards=8

# Round-robin, so that each program's slow cases spread over the shards.
for ((s = 0; s < shards; ++s)); do mkdir -p "$run_dir/shard-$s"; : > "$run_dir/shard-$s/cases"; done
awk -v shards="$shards" -v dir="$run_dir" '{ print > (dir "/shard-" ((NR - 1) % shards) "/cases") }' "$run_dir/cases"

echo "Running $total_cases Windows test cases from ${#programs[@]} programs under $("$wine" --version) in $shards namespaces"
pids=()
for ((s = 0; s < shards; ++s)); do
    unshare --net --fork bash "$0" --shard "$run_dir/shard-$s" "$run_dir/shard-$s/cases" "$template" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

cat "$run_dir"/shard-*/results > "$run_dir/results" 2>/dev/null || true
passed=$(grep -c '^passed' "$run_dir/results" || true)
failed=$(grep -c '^failed' "$run_dir/results" || true)
skipped=$(grep -c '^skipped' "$run_dir/results" || true)
missing=$((total_cases - passed - failed - skipped))

while IFS=$'\t' read -r verdict program test_case log; do
    [ "$verdict" = failed ] || continue
    echo "---- FAILED: $program $test_case"
    tr -d '\r' < "$log" | tail -n 60
done < "$run_dir/results"

if [ "$skipped" -gt 0 ]; then
    echo "Skipped under Wine:"
    awk -F'\t' '$1 == "skipped" { print "  " $2 " " $3 }' "$run_dir/results"
fi
if [ "$missing" -gt 0 ]; then
    echo "$missing test cases did not report (a shard died)."
    failed=$((failed + missing))
fi

echo "Windows tests under Wine took $(( $(date +%s) - started )) s"
echo "windows: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
