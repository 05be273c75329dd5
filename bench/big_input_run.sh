#!/usr/bin/env bash
# Time and peak memory of the tools on outsized project texts: 25 000 and 100 000 slides
# (each with its own key in [Main] and a text object), and one slide whose text is a single
# line of TEXT_MB megabytes (default 200). Reading stays linear in the slide count and
# within a small multiple of the text's size; the line is cut to what a slide can show.
# Usage: bench/big_input_run.sh [BUILD_DIR]   (default build/, which scripts/demo.sh makes)
# The figures are the product's only for a Release build without sanitizers, for example
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEL_TESTS=OFF -DKEL_BENCH=OFF
#   cmake --build build-release --target kelshow && bench/big_input_run.sh build-release
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[[ -x $build/bin/kelshow ]] || { echo "big_input_run: no $build/bin/kelshow (build the kelshow target)" >&2; exit 2; }
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
sanitize=$(sed -n 's/^KEL_SANITIZE:BOOL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
echo "build: $build (${type:-unknown type}, KEL_SANITIZE=${sanitize:-OFF})"
if [[ $type != Release || $sanitize == ON ]]; then
  echo "big_input_run: not a Release build without sanitizers: the figures are not the product's" >&2
fi
text_mb=${TEXT_MB:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

slides() { # slides N FILE
  awk -v n="$1" 'BEGIN {
    printf "[Main]\nopt_scr_width=640\nopt_scr_height=480\nopt_slidescount=%d\n", n
    for (i = 1; i <= n; i++) printf "opt_synchpos%d=%d\n", i, i * 1000
    for (i = 1; i <= n; i++) printf "\n[Slide%d]\nobject t:Text\n  Text=Slide %d\nend\n", i, i
  }' > "$2"
}
measure_cmd() { # measure_cmd LABEL COMMAND...: wall time and peak resident memory
  local label=$1
  shift
  /usr/bin/time -f "$label: %e s, peak %M KB, exit %x" "$@" >/dev/null 2>"$work/time.txt" || true
  tail -1 "$work/time.txt"
}

for n in 25000 100000; do
  slides "$n" "$work/s$n.kel"
  echo "== $n slides ($(du -h "$work/s$n.kel" | cut -f1))"
  measure_cmd "info" "$build/bin/kelshow" info "$work/s$n.kel"
  measure_cmd "render at the middle" "$build/bin/kelshow" render "$work/s$n.kel" --at $((n * 500)) --size 320x240 -o "$work/f.png"
done

{ printf '[Main]\nopt_scr_width=640\nopt_scr_height=480\nopt_slidescount=1\nopt_synchpos1=3000\n[Slide1]\nobject t:Text\n  Text='
  head -c $((text_mb * 1000000)) /dev/zero | tr '\0' 'a'
  printf '\nend\n'; } > "$work/line.kel"
echo "== one text of $text_mb MB"
measure_cmd "info" "$build/bin/kelshow" info "$work/line.kel"
measure_cmd "render" "$build/bin/kelshow" render "$work/line.kel" --at 500 --size 320x240 -o "$work/f.png"
