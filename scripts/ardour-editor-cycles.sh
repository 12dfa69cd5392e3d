#!/usr/bin/env bash
# Opens and closes the plug-in's editor in a real Ardour session, as a user does in Ardour's mixer: double-click
# the plug-in to open its editor, double-click the Density and Mix knobs three times each, close the editor
# with its window's close request (WM_DELETE_WINDOW, what a title bar's close button sends), again and again.
# Ardour runs on a private Xvfb with a window manager (evilwm), inside a private network namespace (loopback
# only, or with --unit a veth pair to a simulated unit in a namespace of its own: 10.77.x.0/24), with a
# temporary home whose plug-in folder holds only our bundle. Prints how many cycles Ardour survived and every
# X error it printed; exits 0 only when Ardour survived them all.
#
#   scripts/ardour-editor-cycles.sh [--format vst3|vst2] [--tracks N] [--cycles K] [--build DIR] [--unit]
#                                   [--starve] [--keep] [--screenshots]
#
# --starve pins Ardour to one core with two busy loops beside it, which widens every race between Ardour,
# the window manager and the plug-in.
#
# The session is made with Ardour's own Lua session tool (ardour7-lua) on the dummy audio backend.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

format=vst3
tracks=2
cycles=50
build=build
with_unit=0
starve=0
keep=0
screenshots=0
while [ $# -gt 0 ]; do
    case "$1" in
        --format) format="$2"; shift 2 ;;
        --tracks) tracks="$2"; shift 2 ;;
        --cycles) cycles="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        --unit) with_unit=1; shift ;;
        --starve) starve=1; shift ;;
        --keep) keep=1; shift ;;
        --screenshots) screenshots=1; shift ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

if [ "$(id -u)" -ne 0 ]; then
    echo "ardour-editor-cycles.sh builds private network namespaces and needs root." >&2
    exit 2
fi

if [ -z "${SVA_ARDOUR_IN_NAMESPACE:-}" ]; then
    # shellcheck source=setup.sh
    source scripts/setup.sh
    sva_install_missing_packages ardour xdotool evilwm xvfb x11-utils build-essential libx11-dev iproute2 util-linux
    exec unshare --net --fork env SVA_ARDOUR_IN_NAMESPACE=1 bash "$0" --format "$format" --tracks "$tracks" \
        --cycles "$cycles" --build "$build" $([ $with_unit = 1 ] && echo --unit) $([ $starve = 1 ] && echo --starve) $([ $keep = 1 ] && echo --keep) \
        $([ $screenshots = 1 ] && echo --screenshots)
fi

# From here on: inside the private namespace. Refuse to go on if anything but loopback is here.
ip link set lo up
if ip -o link show | awk -F': ' '{print $2}' | grep -v -q '^lo$'; then
    echo "not in a private network namespace: refusing to start Ardour" >&2
    exit 2
fi

case "$build" in /*) ;; *) build="$root/$build" ;; esac
artefacts="$build/formats/SollvaraV2_artefacts/Release"
case "$format" in
    vst3) bundle="$artefacts/VST3/SollvaraV2.vst3"; lua_type=VST3 ;;
    vst2) bundle="$artefacts/VST/SollvaraV2.so"; lua_type=LXVST ;;
    clap) echo "Ardour 7.3 hosts no CLAP plug-ins." >&2; exit 2 ;;
    *) echo "unknown format: $format" >&2; exit 2 ;;
esac
[ -e "$bundle" ] || { echo "no $format build at $bundle (build it first)" >&2; exit 2; }

work="$(mktemp -d /tmp/sva-ardour.XXXXXX)"
home="$work/home"
mkdir -p "$home/.vst3" "$home/.lxvst" "$home/.config/ardour7" "$home/.cache"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
# Only our bundle is in the search paths.
export VST3_PATH="$home/.vst3" LXVST_PATH="$home/.lxvst" VST_PATH="$home/.lxvst"
if [ "$format" = vst3 ]; then cp -r "$bundle" "$home/.vst3/"; else cp "$bundle" "$home/.lxvst/"; fi
# Ardour takes a scan's cache only when it is not older than the module; the scanner stores whole seconds.
find "$home/.vst3" "$home/.lxvst" -exec touch -d "@$(( $(date +%s) - 2 ))" {} +

pids=()
cleanup() {
    local status=$?
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -n "${unit_ns:-}" ] && ip netns del "$unit_ns" 2>/dev/null || true
    if [ $keep = 1 ] || [ $status -ne 0 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
    exit $status
}
trap cleanup EXIT

log() { echo "[$(date -u +%H:%M:%S)] $*"; }

if [ $with_unit = 1 ]; then
    # A simulated unit one veth away, in a namespace named after this process (no two runs collide).
    unit_bin="$build/tools/sva_unit/sva-unit"
    [ -x "$unit_bin" ] || { echo "no simulated unit at $unit_bin" >&2; exit 2; }
    net=$(( ($$ % 200) + 20 ))
    unit_ns="sva-ardour-unit-$$"
    ip netns add "$unit_ns"
    ip link add sva-ah$$ type veth peer name sva-au$$
    ip link set sva-au$$ netns "$unit_ns"
    ip addr add "10.77.$net.1/24" dev sva-ah$$
    ip link set sva-ah$$ up
    ip netns exec "$unit_ns" ip link set lo up
    ip netns exec "$unit_ns" ip addr add "10.77.$net.2/24" dev sva-au$$
    ip netns exec "$unit_ns" ip link set sva-au$$ up
    ip netns exec "$unit_ns" "$unit_bin" --bind "10.77.$net.2" --serial SV20260001 </dev/null > "$work/unit.log" 2>&1 &
    pids+=($!)
    log "simulated unit at 10.77.$net.2"
fi

export LD_LIBRARY_PATH=/usr/lib/ardour7${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
if [ "$format" = vst3 ]; then
    timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$home/.vst3/SollvaraV2.vst3" > "$work/scan.log" 2>&1
else
    timeout 60 /usr/lib/ardour7/ardour-vst-scanner -f -q "$home/.lxvst/SollvaraV2.so" > "$work/scan.log" 2>&1
fi
unset LD_LIBRARY_PATH

# Ardour's settings: the dummy backend, started on its own with the last settings, nothing looked up online.
cat > "$home/.config/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="check-announcements" value="0"/>
    <Option name="discover-plugins-on-start" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
# Ardour asks a new user a few questions unless this marker exists.
touch "$home/.config/ardour7/.a7"

session="$work/session"
cat > "$work/make-session.lua" <<EOF
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no dummy backend")
backend:set_device_name ("Silence")
AudioEngine:start (false)
local s = create_session ("$session", "session", 48000)
assert (s, "no session")
local added = 0
for i = 1, $tracks do
  local tl = s:new_audio_track (2, 2, nil, 1, "T" .. i, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  local p = ARDOUR.LuaAPI.new_plugin (s, "SollvaraV2", ARDOUR.PluginType.$lua_type, "")
  if not p:isnil () and tl:front ():add_processor_by_index (p, 0, nil, true) == 0 then added = added + 1 end
end
print ("plug-ins added: " .. added)
s:save_state ("", false, false, false, false, false)
close_session ()
EOF
timeout 120 ardour7-lua "$work/make-session.lua" > "$work/make-session.log" 2>&1 || true
added=$(grep -c "name=\"SollvaraV2\"" "$session/session.ardour" 2>/dev/null || true)
if [ "${added:-0}" -ne "$tracks" ]; then
    echo "the session holds ${added:-0} of $tracks plug-ins; see $work/make-session.log and $work/scan.log" >&2
    exit 1
fi
log "session with $tracks tracks, each with the $format plug-in"

# A private X server and a window manager for the close requests.
# Only the abstract socket, which belongs to this network namespace: the socket files and lock files under
# /tmp are shared with every X server on the machine, so no display number here can collide with another.
display_number=$(( 1000 + $$ % 5000 ))
Xvfb ":$display_number" -nolock -nolisten tcp -nolisten unix -screen 0 1600x1000x24 > "$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display_number"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
evilwm -fn cursor > "$work/wm.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done

# What a title bar's close button sends a window: the window manager's close request.
cc -O1 -o "$work/send-close" -x c - -lX11 <<'EOF'
#include <X11/Xlib.h>
#include <stdlib.h>
#include <string.h>
int main (int argc, char** argv)
{
    if (argc < 2) return 2;
    Display* display = XOpenDisplay (NULL);
    if (display == NULL) return 1;
    XEvent event;
    memset (&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) strtoul (argv[1], NULL, 0);
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    XSync (display, False);
    XCloseDisplay (display);
    return 0;
}
EOF

shot() { [ $screenshots = 1 ] && command -v import >/dev/null && import -window root "$work/$1.png" 2>/dev/null || true; }

pin=()
if [ $starve = 1 ]; then
    core=$(( $(nproc) - 1 ))
    pin=(taskset -c "$core")
    for _ in 1 2; do
        taskset -c "$core" sh -c 'while :; do :; done' &
        pids+=($!)
    done
fi
"${pin[@]}" ardour -n -a "$session" > "$work/ardour.log" 2>&1 &
ardour_pid=$!
pids+=($ardour_pid)
alive() { kill -0 "$ardour_pid" 2>/dev/null; }

# Bounded waits: wait_for SECONDS COMMAND... runs the command every 0.2 s until it succeeds or time runs out.
wait_for() {
    local limit=$(( $1 * 5 )); shift
    for _ in $(seq "$limit"); do
        "$@" >/dev/null 2>&1 && return 0
        alive || return 1
        sleep 0.2
    done
    return 1
}
main_window() { xdotool search --onlyvisible --name ' - Ardour$' | head -1; }
editor_window() { xdotool search --onlyvisible --name "^T$1: SollvaraV2" | head -1; }
has_main_window() { [ -n "$(main_window)" ]; }
has_editor_window() { [ -n "$(editor_window "$1")" ]; }
no_editor_window() { [ -z "$(editor_window "$1")" ]; }

if ! wait_for 90 has_main_window; then
    shot no-main-window
    echo "Ardour's session window did not appear" >&2
    tail -20 "$work/ardour.log" >&2
    exit 1
fi
main=$(main_window)
xdotool windowmove "$main" 0 0
sleep 1
# A session whose engine device differs tells so in a dialog; Return dismisses it.
xdotool key Return
sleep 0.5
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key alt+m
sleep 3
shot mixer
log "Ardour is up (pid $ardour_pid) on $DISPLAY, mixer shown"

# Where things are: the first strip's plug-in entry, the strips' pitch, the knobs in the editor view.
strip_x=329; strip_y=207; strip_pitch=111
density_x=430; mix_x=585; knob_y=98
visible_strips=$(( tracks < 6 ? tracks : 6 ))

# The plug-in's own view: the window of the editor's size inside the host's window (1140 wide at scale 1).
view_origin() {
    xwininfo -tree -id "$1" | awk '/ 1140x246\+/ { print $NF; exit }' | tr '+' ' '
}

survived=0
failure=""
for cycle in $(seq "$cycles"); do
    track=$(( (cycle - 1) % visible_strips + 1 ))
    x=$(( strip_x + (track - 1) * strip_pitch ))
    xdotool mousemove "$x" "$strip_y" click --repeat 2 --delay 60 1
    if ! wait_for 15 has_editor_window "$track"; then
        failure="editor of T$track did not open in cycle $cycle"; break
    fi
    editor=$(editor_window "$track")
    sleep 0.5
    origin=$(view_origin "$editor")
    if [ -z "$origin" ]; then failure="no plug-in view inside the editor window in cycle $cycle"; break; fi
    read -r ox oy <<< "$origin"
    for _ in 1 2 3; do
        xdotool mousemove $(( ox + density_x )) $(( oy + knob_y )) click --repeat 2 --delay 60 1
        sleep 0.15
        xdotool mousemove $(( ox + mix_x )) $(( oy + knob_y )) click --repeat 2 --delay 60 1
        sleep 0.15
    done
    [ "$cycle" = 1 ] && shot editor
    # On to the window's top edge, where a title bar's close button would be, then the close request.
    xdotool mousemove $(( ox + 1100 )) $(( oy - 20 ))
    sleep 0.2
    "$work/send-close" "$editor" || true
    if ! wait_for 15 no_editor_window "$track"; then
        alive && failure="editor of T$track did not close in cycle $cycle"
        break
    fi
    sleep 0.3
    alive || break
    survived=$cycle
    [ $(( cycle % 10 )) = 0 ] && log "$cycle cycles"
done

sleep 1
if ! alive; then
    wait "$ardour_pid" && code=0 || code=$?
    failure="Ardour ended (exit status $code) during cycle $(( survived + 1 ))"
fi
shot end

echo "---- X errors Ardour printed ----"
grep -i -E -A4 "X Window System error|BadWindow|BadAtom|BadMatch|BadDrawable|request_code|X_[A-Za-z]+" "$work/ardour.log" || echo "(none)"
echo "---------------------------------"
echo "format $format, $tracks tracks: Ardour survived $survived of $cycles cycles"
if [ -n "$failure" ]; then
    echo "FAILED: $failure" >&2
    exit 1
fi
echo "PASSED"
