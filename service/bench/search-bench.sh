#!/usr/bin/env bash
# Benchmark, not a test: starts the service on a scratch data directory, uploads one
# request's worth of text files (default 200 of about 100 KB, every tenth naming the
# person searched for) and prints the latency of searching them for a phrase. The service
# binary: LEDGROVE_SERVICE_BIN or the release build's.
# Usage: service/bench/search-bench.sh [files] [kilobytes per file] [searches]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node service/bench/search-bench.mjs "${1:-200}" "${2:-100}" "${3:-50}"
