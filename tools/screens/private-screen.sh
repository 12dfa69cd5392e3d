# Sourced by tools/screenshots.sh and tools/screenshots-wine.sh: runs the calling script again inside a
# network namespace of its own with only the loopback, on a virtual X screen, and there makes sure the
# namespace holds nothing else. Uses the caller's "$0", "$out" and "$quick".
if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$0") builds a private network namespace and needs root." >&2
    exit 1
fi

if [ -z "${SVA_SCREENS_INSIDE:-}" ]; then
    exec env SVA_SCREENS_INSIDE=1 unshare --net --fork \
        xvfb-run -a -s "-screen 0 1600x900x24" "$0" "$out" "$quick"
fi

ip link set lo up
if ip -o link | grep -qv ": lo:"; then
    echo "refusing to run: this network namespace has more than its loopback" >&2
    exit 1
fi
