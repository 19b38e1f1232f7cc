#!/usr/bin/env bash
# Benchmark: process start to the page's first load event (median of several runs).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec ./scripts/with-display.sh node shell/bench/startup.mjs
