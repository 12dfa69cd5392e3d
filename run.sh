#!/usr/bin/env bash
# Set-up, build, then the standalone program against a simulated unit.
# Both run in network namespaces of their own, joined by a veth pair (10.77.0.1 <-> 10.77.0.2), so
# nothing reaches the real network. The window opens on $DISPLAY, or on a virtual X server when there is none.
#   SVA_RUN_SECONDS=N ./run.sh   stops everything after N seconds (for smoke tests)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
sva_build build

if [ "$(id -u)" -ne 0 ]; then
    echo "run.sh builds private network namespaces and needs root." >&2
    exit 1
fi

standalone="$PWD/build/formats/SollvaraV2_artefacts/Release/Standalone/SollvaraV2"
unit="$PWD/build/tools/sva_unit/sva-unit"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x900x24" "$0" "$@"
fi

exec unshare --net --fork bash "$PWD/scripts/run-in-namespace.sh" "$standalone" "$unit"
