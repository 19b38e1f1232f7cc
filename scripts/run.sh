#!/usr/bin/env bash
# Starts the whole system on this machine: the desktop window on the embedded front end.
set -euo pipefail
cd "$(dirname "$0")/.."
shell=build/release/shell/ledgrove-shell
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi
exec "$shell" "$@"
