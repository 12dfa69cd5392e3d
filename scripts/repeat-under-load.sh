#!/usr/bin/env bash
# Runs tests again and again on a loaded machine and counts how often each one failed: every run of ctest is
# pinned to a few cores on which busy loops run beside it. A test that fails now and then hides a fault;
# this shows which, and how often.
#
#   scripts/repeat-under-load.sh [BUILD_DIR] [RUNS] [extra ctest arguments...]
#
# Default: build/, 30 runs of the tests of the connection, processor, discovery, receiver and report
# programs (their ctest labels). SVA_LOAD_CORES picks the cores (default 0,1), SVA_LOAD_LOOPS the number of
# busy loops beside the tests (default 2), SVA_LOAD_PARALLEL the tests run side by side (default 4).
# Extra arguments replace the default selection (for example -R ResyncTiming).
set -euo pipefail
cd "$(dirname "$0")/.."

dir="${1:-build}"
[ $# -gt 0 ] && shift
runs="${1:-30}"
[ $# -gt 0 ] && shift

cores="${SVA_LOAD_CORES:-0,1}"
loops="${SVA_LOAD_LOOPS:-2}"
parallel="${SVA_LOAD_PARALLEL:-4}"
selection=("$@")
if [ ${#selection[@]} -eq 0 ]; then
    selection=(-L '^(connection_tests|processor_tests|discovery_tests|receiver_tests|report_tests)$')
fi
log="$dir/repeat-under-load.log"
failures="$dir/repeat-under-load.failures"
: > "$log"
: > "$failures"

source scripts/busy-loops.sh
sva_start_busy_loops "$cores" "$loops"

echo "under load: ${runs} runs on cores $cores beside $loops busy loops, $parallel tests at a time (log: $log)"
failed_runs=0
for run in $(seq "$runs"); do
    echo "=== run $run" >> "$log"
    if ! taskset -c "$cores" ctest --test-dir "$dir" --parallel "$parallel" --timeout 900 --output-on-failure \
            "${selection[@]}" >> "$log" 2>&1; then
        failed_runs=$((failed_runs + 1))
    fi
    # ctest lists the failed tests of its last run as "N:name".
    if [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
        sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" >> "$failures"
        rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
    fi
    kills=$(grep -c "killing thread by force" "$log" || true)
    echo "run $run of $runs: $(tail -n 200 "$log" | grep -E "tests passed|tests failed" | tail -n 1)" \
         "(forced kills so far: $kills)"
done

echo "under load: $failed_runs of $runs runs had a failure"
if [ -s "$failures" ]; then
    echo "failures (count, test):"
    sort "$failures" | uniq -c | sort -rn
fi
kills=$(grep -c "killing thread by force" "$log" || true)
[ "$kills" -gt 0 ] && echo "under load: $kills threads killed by force"
[ "$failed_runs" -eq 0 ] && [ "$kills" -eq 0 ]
