#!/usr/bin/env bash
# Benchmarks: process start to the page's first load event (median of several runs), and
# the process tree's memory once settled and after a while idle, beside a minimal web view.
set -euo pipefail
cd "$(dirname "$0")/../.."
./scripts/with-display.sh node shell/bench/startup.mjs
exec ./scripts/with-display.sh node shell/bench/idle-memory.mjs
