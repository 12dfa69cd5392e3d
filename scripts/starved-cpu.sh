#!/usr/bin/env bash
# Runs the tests of destruction, restoring and the connection on a starved CPU: every test process is
# pinned to one core on which busy loops run beside it, one test at a time. A wait that gives up when its
# time runs out shows here as a forced kill ("!! killing thread by force !!"), a crash or a failure; any of
# them fails the run. ./test.sh runs it after the suite.
#
#   scripts/starved-cpu.sh [BUILD_DIR] [extra ctest arguments...]
#
# SVA_STARVED_CORE picks the core (default: the last one), SVA_STARVED_LOOPS the number of busy loops beside
# the tests (default 2), SVA_STARVED_TESTS the ctest pattern of the tests to run.
set -euo pipefail
cd "$(dirname "$0")/.."

dir="${1:-build}"
[ $# -gt 0 ] && shift

core="${SVA_STARVED_CORE:-$(( $(nproc) - 1 ))}"
loops="${SVA_STARVED_LOOPS:-2}"
pattern="${SVA_STARVED_TESTS:-Destroy|Destruct|Lifetime|OffTheMessageThread|Restor|BackToBack|ConnectionFixture\.|ProcessorLifecycle|Reconnect}"
log="$dir/starved-cpu.log"

source scripts/busy-loops.sh
sva_start_busy_loops "$core" "$loops"

echo "starved CPU: tests matching '$pattern' on core $core beside $loops busy loops (log: $log)"
status=0
# -V keeps every test's own output in the log, passing tests included, so that a forced kill is seen.
taskset -c "$core" ctest --test-dir "$dir" -R "$pattern" --timeout 900 -V "$@" > "$log" 2>&1 || status=$?

grep -E "tests passed|tests failed|\*\*\*|Failed|Total Test time" "$log" | grep -v "^[0-9]*: " | tail -n 40 || true
kills=$(grep -c "killing thread by force" "$log" || true)
if [ "$kills" -gt 0 ]; then
    echo "starved CPU: $kills threads killed by force:"
    grep -B2 "killing thread by force" "$log" | head -n 40
    status=1
fi
if [ "$status" -ne 0 ]; then
    echo "starved CPU: FAILED (see $log)"
else
    echo "starved CPU: passed"
fi
exit "$status"
