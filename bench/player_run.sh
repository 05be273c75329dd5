#!/usr/bin/env bash
# Measured runs of the player under a virtual display with Mesa's software driver:
#  1. the demo show at 1280 x 720 for DEMO_SECONDS (default 60): frames per second, the
#     spread of frame times, time to the first frame, peak memory;
#  2. a generated 100-slide show of pictures, repeating, for LOOP_SECONDS (default 600):
#     resident memory every 10 s (it must stay flat) and the peak.
# Usage: bench/player_run.sh [BUILD_DIR]   (a Release build: scripts/demo.sh makes build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
demo_seconds=${DEMO_SECONDS:-60}
loop_seconds=${LOOP_SECONDS:-600}
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/setup.sh --tests)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KEL_FRAME_STATS=1 KEL_DIALOGS=stderr

mkdir -p "$work/demo/demo"
cp demo/Project.kel "$work/demo/"
cp demo/zoom_effect.kel "$work/demo/demo/"
"$build/demo/make_media" "$work/demo/demo"
"$build/bin/kelshow" pack "$work/demo" -o "$work/demo.KlShow" >/dev/null
echo "== demo, 1280 x 720, $demo_seconds s"
# timeout stays in the foreground: from a process group of its own it would signal the player
# twice, and a second request ends it at once, without its statistics.
xvfb-run -a -s "-screen 0 1280x720x24" \
  timeout --foreground -k 10 -s INT "$demo_seconds" "$build/bin/kelviewer" "$work/demo.KlShow" 2>&1 | grep '^stats:' || true

# 100 slides of 1.5 s, each its own 1280 x 960 picture (copies under other names, so none
# is shared), cross-fades between them, repeating.
mkdir -p "$work/big/pics"
{
  printf '[Main]\nopt_slidescount=100\nopt_repeat=repeat\nopt_pausewheninactive=0\nopt_exefn=C:\\Shows\\big.exe\n'
  printf 'opt_scr_width=1280\nopt_scr_height=960\nopt_fx_enable=1\nopt_fx_time=300\n'
  for i in $(seq 1 100); do printf 'opt_synchpos%d=%d\n' "$i" $((i * 1500)); done
  for i in $(seq 1 100); do
    cp "$work/demo/demo/sunrise.jpg" "$work/big/pics/p$i.jpg"
    printf '[Slide%d]\nobject photo:MainImage\n  ImageName=pics\\p%d.jpg\nend\n' "$i" "$i"
  done
} > "$work/big/Project.kel"
"$build/bin/kelshow" pack "$work/big" -o "$work/big.KlShow" >/dev/null
echo "== 100-slide show, repeating, $loop_seconds s"
# timeout stays in the foreground: from a process group of its own it would signal the player
# twice, and a second request ends it at once, without its statistics.
xvfb-run -a -s "-screen 0 1280x720x24" \
  timeout --foreground -k 10 -s INT "$loop_seconds" "$build/bin/kelviewer" "$work/big.KlShow" 2>&1 | grep '^stats:' || true
