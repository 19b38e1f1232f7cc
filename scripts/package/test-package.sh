#!/usr/bin/env bash
# Tests the built Debian package: what it holds and declares, then installs it with dpkg into
# a scratch root and starts the installed desk from its menu entry, under a display and a
# network of its own (the installed desk serves on its fixed port, which this keeps apart
# from anything else running on the machine). Usage: test-package.sh [package.deb]
set -euo pipefail
cd "$(dirname "$0")/../.."
deb=${1:-$(ls -t build/package/ledgrove_*.deb | head -n1)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Installed as dpkg installs it, into a root of its own: an empty package database there,
# and the libraries it depends on taken from this machine.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >/dev/null

# a user without the right to make a network of their own makes it in a namespace of their own
ns=(unshare --net)
[ "$(id -u)" -eq 0 ] || ns=(unshare --map-root-user --net)
LEDGROVE_PACKAGE="$deb" LEDGROVE_PACKAGE_ROOT="$root" "${ns[@]}" -- bash -c '
  set -euo pipefail
  ip link set lo up
  exec ./scripts/with-own-display.sh node --test --test-timeout=600000 shell/tests/package/install.test.mjs
' _ </dev/null
