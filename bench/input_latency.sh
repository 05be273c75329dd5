#!/usr/bin/env bash
# Key press to the new slide on screen and pointer move to the navigation bar's first
# frame, on a virtual display with Mesa's software driver (bench/input_latency_bench.cpp).
# Usage: bench/input_latency.sh [BUILD_DIR]   (a Release build with the benchmarks)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/setup.sh --tests)"; exit 1; }
display=:$((90 + RANDOM % 800))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
KEL_DIALOGS=stderr DISPLAY=$display "$build/bench/bench_input" --viewer "$build/bin/kelviewer" "${@:2}"
