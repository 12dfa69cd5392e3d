#!/usr/bin/env bash
# The same screenshots as tools/screenshots.sh, of the Windows build under Wine: the editor in each state a
# user meets (no unit, bound, the unit silent for 5 s and for 60 s, back, its report port held by another
# program) and every dialog, at scale 1 and 2, on a Wine desktop the size of the screen. Wine, the simulated
# unit and a virtual X server run in a private network namespace that holds only its loopback (nothing
# reaches the real network).
#   sudo tools/screenshots-wine.sh [OUTPUT_FOLDER] [--quick]     (default build-win/screens; --quick: 10 s, not 60 s)
# Needs the Windows sva-screens (scripts/windows-build.sh sva-screens) and, from the Linux build, sva-screens
# (it shoots the screen for the Windows program) and sva-unit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/build-win/screens}")"
quick="${2:-}"
screens_exe="${SVA_WIN_BUILD_DIR:-$root/build-win}/tools/screens/sva-screens.exe"
shooter="$root/build/tools/screens/sva-screens"
unit="$root/build/tools/sva_unit/sva-unit"
wine="${SVA_WINE:-/usr/lib/wine/wine64}"
wineserver="$(dirname "$wine")/wineserver"

if [ ! -f "$screens_exe" ] || [ ! -x "$shooter" ] || [ ! -x "$unit" ]; then
    echo "build first: scripts/windows-build.sh sva-screens; cmake --build build --target sva-screens sva-unit" >&2
    exit 1
fi
# Into a namespace of its own with only the loopback, then onto a virtual screen.
source "$root/tools/screens/private-screen.sh"

work="$(mktemp -d /tmp/sva-screens-wine-XXXXXX)"
cleanup() {
    kill "${helper_pid:-0}" "${unit_pid:-0}" 2>/dev/null || true
    WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A Wine prefix of its own, made inside this namespace, with real folders where Wine would link the user's
# Documents, Desktop etc. to a home folder.
export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
"$wine" wineboot --init >/dev/null 2>&1 || true
"$wineserver" -w
find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -type l | while read -r link; do
    rm "$link"
    mkdir -p "$link"
done

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
mkdir -p "$work/editor-settings" "$out"
export SVA_EDITOR_SETTINGS_DIR="$(windows_path "$work/editor-settings")"

report_port=4040
"$unit" --bind 127.0.0.1 --serial SV20260001 --report-port "$report_port" </dev/null >"$work/unit.log" 2>&1 &
unit_pid=$!
sleep 1

# Carries out the Windows program's requests: stop or resume the unit, shoot the screen.
requests="$work/requests.txt"
: > "$requests"
: > "$requests.done"
(
    tail -n +1 -F --pid=$$ "$requests" 2>/dev/null | while read -r number verb name; do
        case "$verb" in
            stop) kill -STOP "$unit_pid" ;;
            cont) kill -CONT "$unit_pid" ;;
            shoot) "$shooter" --shoot "$out/$name.png" && echo "wrote $out/$name.png" ;;
        esac
        echo "$number" >> "$requests.done"
    done
) &
helper_pid=$!

# Wine's own desktop as large as the screen: Wine then frames, stacks and places the windows itself, as
# Windows does (an X window manager would place them by its own rules, which Windows never sees).
"$wine" explorer /desktop=SollvaraV2,1600x900 "$screens_exe" "$(windows_path "$requests")" "$report_port" $quick
kill -CONT "$unit_pid" 2>/dev/null || true
echo "Screenshots in $out"
