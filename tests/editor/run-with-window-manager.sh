#!/bin/sh
# Runs a program on the current X display with a small window manager (evilwm) managing its windows, as a
# user's desktop does: windows get frames and title bars, and their placement goes through the manager.
# The manager is ended when the program has ended. Usage: run-with-window-manager.sh PROGRAM [ARGS...]
set -u
if ! command -v evilwm >/dev/null 2>&1; then
    echo "evilwm is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi

# The server has no core fonts beyond the cursor font; the manager needs one for nothing it shows here.
evilwm -fn cursor &
manager=$!

# Wait, bounded, until the manager has taken the screen.
tries=0
while [ $tries -lt 50 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    sleep 0.1
    tries=$((tries + 1))
done

if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    echo "the window manager did not take the screen within 5 s" >&2
    kill "$manager" 2>/dev/null
    exit 1
fi

"$@"
status=$?
kill "$manager" 2>/dev/null
wait "$manager" 2>/dev/null
exit $status
