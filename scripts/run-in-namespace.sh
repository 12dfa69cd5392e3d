# Runs inside a fresh network namespace (see run.sh): builds a second namespace for the simulated unit,
# joins the two with a veth pair, starts the unit and then the standalone program.
set -euo pipefail
standalone="$1"
unit="$2"
unit_ns="sva-run-unit-$$"

cleanup() {
    [ -n "${unit_pid:-}" ] && kill "$unit_pid" 2>/dev/null || true
    ip netns del "$unit_ns" 2>/dev/null || true
}
trap cleanup EXIT

ip link set lo up

if [ -x "$unit" ]; then
    ip netns add "$unit_ns"
    ip link add sva-host type veth peer name sva-unit
    ip link set sva-unit netns "$unit_ns"
    ip addr add 10.77.0.1/24 dev sva-host
    ip link set sva-host up
    ip netns exec "$unit_ns" ip link set lo up
    ip netns exec "$unit_ns" ip addr add 10.77.0.2/24 dev sva-unit
    ip netns exec "$unit_ns" ip link set sva-unit up

    ip netns exec "$unit_ns" "$unit" --bind 10.77.0.2 --serial SV20260001 </dev/null > /tmp/sva-unit-$$.log 2>&1 &
    unit_pid=$!
    echo "Simulated unit at 10.77.0.2 (serial SV20260001); its log: /tmp/sva-unit-$$.log"
else
    echo "No simulated unit built; the plug-in will search without finding one."
fi

if [ -n "${SVA_RUN_SECONDS:-}" ]; then
    timeout --signal=TERM "$SVA_RUN_SECONDS" "$standalone" || true
else
    "$standalone"
fi
