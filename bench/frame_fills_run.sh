#!/usr/bin/env bash
# What frames cost the device, offscreen on Mesa's software driver: screen fills (pixels
# shaded per frame pixel) and triangles per frame drawn, for the demo at 1280 x 720 (its
# 4:3 slides with bars beside them) and at 1920 x 1080, a slide holding a video clip, and a
# cross-fade between two photos. Frames in which nothing changed are not drawn and not
# counted (the player skips them too). Frame rates: bench_transitions (each transition
# class, offscreen) and bench/player_run.sh (the demo in a window).
# Usage: bench/frame_fills_run.sh [BUILD_DIR]   (a Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/demo/demo"
cp demo/Project.kel "$work/demo/"
cp demo/zoom_effect.kel "$work/demo/demo/"
"$build/demo/make_media" "$work/demo/demo" >/dev/null
"$build/bin/kelshow" pack "$work/demo" -o "$work/demo.KlShow" >/dev/null
m="$work/demo/demo"
# A clip over the whole slide, and two photos cross-fading over 1 s.
printf '[Main]\nopt_slidescount=1\nopt_scr_width=1280\nopt_scr_height=720\nopt_synchpos1=6000\n[Slide1]\nobject v:Video\n  FileName=river.mp4\nend\n' > "$m/clip.kel"
printf '[Main]\nopt_slidescount=2\nopt_scr_width=1280\nopt_scr_height=960\nopt_synchpos1=2000\nopt_synchpos2=4000\n[Slide1]\nobject p:MainImage\n  ImageName=sunrise.jpg\nend\n[Slide2]\nobject p:MainImage\n  ImageName=evening.bmp\nend\nUsePersonal=1\nPers_Effect=1\nEffect_Class=2\nEffect_Type=0\nEffectTime=1000\n' > "$m/fade.kel"

# case NAME SHOW FROM TO SIZE: the summary line of one run at 30 frames a second.
case_run() {
  local line
  line=$(KEL_RANDOM_SEED=25 KEL_FRAME_STATS=1 "$build/bin/kelshow" render "$2" --from "$3" --to "$4" --fps 30 \
    --size "$5" -o "$work/frame_%05d.png" 2>&1 | grep 'frames drawn' || echo "no frames")
  printf '%-28s %-10s %s\n' "$1" "$5" "${line#stats: }"
  rm -f "$work"/frame_*.png
}
echo "== load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
case_run "demo (17 s)" "$work/demo.KlShow" 0 17000 1280x720
case_run "demo (17 s)" "$work/demo.KlShow" 0 17000 1920x1080
case_run "video clip slide (3 s)" "$m/clip.kel" 0 3000 1920x1080
case_run "cross-fade of two photos" "$m/fade.kel" 1950 3050 1920x1080
