#!/usr/bin/env bash
# Runs a command under a virtual display and a session bus of its own, as the shell's tests
# need. The display server picks a free display number itself, so several of these can
# start at once (`xvfb-run -a` picks by looking, and two at once may pick the same).
set -euo pipefail
export NO_AT_BRIDGE=1
numfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$numfile" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$numfile"' EXIT
for _ in $(seq 1 300); do
  [ -s "$numfile" ] && break
  kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$numfile" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$numfile")"
dbus-run-session -- "$@"
