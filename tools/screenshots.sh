#!/usr/bin/env bash
# Screenshots of the editor in each state a user meets, to look at: no unit, bound, the unit silent for 5 s
# and for 60 s, back, its report port held by another program, and every dialog, at scale 1 and 2.
# The real editor window on a virtual X server with a window manager, against a simulated unit; everything
# runs in a private network namespace that holds only its loopback (nothing reaches the real network).
#   sudo tools/screenshots.sh [OUTPUT_FOLDER] [--quick]     (default build/screens; --quick: 10 s, not 60 s)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/build/screens}")"
quick="${2:-}"
screens="$root/build/tools/screens/sva-screens"
unit="$root/build/tools/sva_unit/sva-unit"

if [ ! -x "$screens" ] || [ ! -x "$unit" ]; then
    echo "build first: cmake --build build --target sva-screens sva-unit" >&2
    exit 1
fi
# Into a namespace of its own with only the loopback, then onto a virtual screen (the window manager comes later).
source "$root/tools/screens/private-screen.sh"

home="$(mktemp -d /tmp/sva-screens-XXXXXX)"
trap 'kill "${unit_pid:-0}" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_DOCUMENTS_DIR="$home/Documents" SVA_EDITOR_SETTINGS_DIR="$home/editor-settings"

report_port=4040
"$unit" --bind 127.0.0.1 --serial SV20260001 --report-port "$report_port" </dev/null >"$home/unit.log" 2>&1 &
unit_pid=$!
sleep 1

mkdir -p "$out"
"$root/tests/editor/run-with-window-manager.sh" "$screens" "$out" "$unit_pid" "$report_port" $quick
echo "Screenshots in $out"
