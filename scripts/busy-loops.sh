# Sourced by the scripts that load the machine: busy loops pinned to given cores, ended when the script exits.

sva_busy_pids=()

sva_stop_busy_loops() {
    for pid in "${sva_busy_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${sva_busy_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}

# sva_start_busy_loops CORES COUNT   (CORES as taskset takes them, e.g. 3 or 0,1)
sva_start_busy_loops() {
    trap sva_stop_busy_loops EXIT
    for _ in $(seq "$2"); do
        taskset -c "$1" sh -c 'while :; do :; done' &
        sva_busy_pids+=("$!")
    done
}
