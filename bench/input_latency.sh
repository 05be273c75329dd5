#!/usr/bin/env bash
# Key press to the new slide on screen and pointer move to the navigation bar's first
# frame, on a virtual display with Mesa's software driver (bench/input_latency_bench.cpp).
# Usage: bench/input_latency.sh [BUILD_DIR]   (a Release build with the benchmarks)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/setup.sh --tests)"; exit 1; }
# The server picks a free display itself (a number of our own may be another server's).
dfile=$(mktemp)
Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp -noreset >"$dfile" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$dfile"' EXIT
for _ in $(seq 100); do [ -s "$dfile" ] && break; sleep 0.1; done
[ -s "$dfile" ] || { echo "Xvfb did not start"; exit 1; }
display=:$(head -1 "$dfile")
KEL_DIALOGS=stderr DISPLAY=$display "$build/bench/bench_input" --viewer "$build/bin/kelviewer" "${@:2}"
