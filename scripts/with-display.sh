#!/usr/bin/env bash
# Runs a command under a virtual display and its own session bus, as the shell's tests need.
set -euo pipefail
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- "$@"
