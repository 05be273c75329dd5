#!/usr/bin/env bash
# Side by side in a window: a 1 s cross-fade between two still 1920 x 1080 photos, played
# by kelviewer and by Debian's `impressive` (an OpenGL presentation program) under the same
# virtual display and Mesa's software driver, alternating runs. Mesa's own HUD counts both
# programs' frames alike: frames per second, samples passed (in screen fills) and primitives
# per frame, over the 0.1 s periods in which a transition was drawing.
# Usage: bench/crossfade_side_by_side.sh [BUILD_DIR]   (a Release build)
#        RUNS=3 SECONDS_EACH=12 SIZE=1920x1080 bench/crossfade_side_by_side.sh …
#        KEEP=1 …   keeps the working folder (the show, the HUD dumps) and names it
# scripts/setup.sh --tests --bench installs xvfb, ffmpeg and impressive.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-3}
seconds=${SECONDS_EACH:-12}
size=${SIZE:-1920x1080}
w=${size%x*} h=${size#*x}
for tool in xvfb-run ffmpeg impressive; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/setup.sh --tests --bench)"; exit 1; }
done
work=$(mktemp -d)
[[ -n "${KEEP:-}" ]] && echo "work: $work" || trap 'rm -rf "$work"' EXIT

# Two photo-like pictures with detail everywhere, as JPEG like camera photos.
mkdir -p "$work/show"
ffmpeg -v error -f lavfi -i "mandelbrot=s=${w}x${h}" -frames:v 1 -q:v 3 "$work/show/a.jpg"
ffmpeg -v error -f lavfi -i "testsrc2=s=${w}x${h}" -vf "hue=s=0.6,gblur=2" -frames:v 1 -q:v 3 "$work/show/b.jpg"

# The show: the two photos alternate every 2 s, each coming in with a 1 s cross-fade.
{
  printf '[Main]\nopt_slidescount=2\nopt_repeat=repeat\nopt_pausewheninactive=0\n'
  printf 'opt_scr_full=1\nopt_scr_width=%s\nopt_scr_height=%s\nopt_synchpos1=2000\nopt_synchpos2=4000\n' "$w" "$h"
  for i in 1 2; do
    pic=$([[ $i == 1 ]] && echo a.jpg || echo b.jpg)
    printf '[Slide%d]\nobject p:MainImage\n  ImageName=%s\nend\n' "$i" "$pic"
    printf 'UsePersonal=1\nPers_Effect=1\nEffect_Class=2\nEffect_Type=0\nEffectTime=1000\n'
  done
} > "$work/show/Project.kel"
"$build/bin/kelshow" pack "$work/show" -o "$work/fade.KlShow" >/dev/null

# Summary of one run's HUD dump: the periods in which frames were drawn at a transition's
# pace (at least 10 a second; both programs draw nothing while a photo stands still), with
# nan when there were none.
summary() {
  local f s p n
  read -r f s _ p n < <(python3 bench/hud_summary.py "$1" "$((w * h))" 10)
  [[ $f == - ]] && f=nan s=nan p=nan
  echo "$f $s $p $n"
}

hud() {
  local dir=$1
  shift
  rm -rf "$dir" && mkdir -p "$dir"
  GALLIUM_HUD=fps,samples-passed,primitives-generated GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.1 \
    GALLIUM_HUD_DUMP_DIR=$dir xvfb-run -a -s "-screen 0 ${w}x${h}x24" timeout --foreground -k 10 -s INT "$seconds" "$@" \
    >"$dir.log" 2>&1 || true
}

echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $size, $runs runs of $seconds s each"
printf '%-12s %4s %10s %13s %12s %8s\n' program run "frames/s" "fills/frame" "prims/frame" periods
# impressive is a Python program: Debian's own interpreter has its modules, whichever python3
# comes first on PATH.
peer_cmd=(impressive)
[[ -x /usr/bin/python3 ]] && peer_cmd=(/usr/bin/python3 "$(command -v impressive)")
ours=() peer=()
for r in $(seq 1 "$runs"); do
  hud "$work/hud-ours-$r" env KEL_DIALOGS=stderr "$build/bin/kelviewer" "$work/fade.KlShow"
  read -r f s p n < <(summary "$work/hud-ours-$r")
  printf '%-12s %4s %10s %13s %12s %8s\n' kelviewer "$r" "$f" "$s" "$p" "$n"
  ours+=("$f")
  # impressive ends after its last page: the two photos alternate as many times as the
  # run can show them, so it fades as often as we do.
  pages=()
  for _ in $(seq 1 $((seconds / 2 + 1))); do pages+=("$work/show/a.jpg" "$work/show/b.jpg"); done
  hud "$work/hud-peer-$r" "${peer_cmd[@]}" -t Crossfade -T 1000 -a 1 -Q --nologo -g "$size" -c memory "${pages[@]}"
  read -r f s p n < <(summary "$work/hud-peer-$r")
  printf '%-12s %4s %10s %13s %12s %8s\n' impressive "$r" "$f" "$s" "$p" "$n"
  peer+=("$f")
done
python3 - "${ours[*]}" "${peer[*]}" <<'EOF'
import statistics, sys
ours = [float(x) for x in sys.argv[1].split()]
peer = [float(x) for x in sys.argv[2].split()]
o, p = statistics.median(ours), statistics.median(peer)
print(f"== median frames/s while fading: kelviewer {o:.1f}, impressive {p:.1f}, ratio {o / p:.2f}")
EOF
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
