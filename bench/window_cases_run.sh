#!/usr/bin/env bash
# Each kind of drawing in the player's window, one show per case at 1920 x 1080 under a
# virtual display and Mesa's software driver, its moving part repeating for SECONDS_EACH s.
# Mesa's HUD dumps frames per second, samples passed and primitives generated every 0.1 s;
# only the periods in which frames were drawn at a moving pace count (at least 4 a second:
# the player draws nothing while the picture stands still). One line per case: frames/s
# (median over those periods), screen fills per frame (samples / pixels: median and 90th
# percentile), primitives per frame (median), and the player's own frame times while
# moving (KEL_FRAME_STATS=1: frames/s and the spread of frame times).
# Cases:
#   still     one photo standing: the window draws its first picture and no more, so it is
#             not timed here (its cost offscreen: build/bench/bench_transitions BM_PlainFrame)
#   zoom      one photo scaled from 100 to 120 % over its 3 s slide, repeating
#   class1…17 two photos alternating every 2 s, each coming in with a 1 s transition of that
#             class (types as bench/frames_same.sh): 1 random cells, 2 the cross-fade (also
#             named crossfade), 3 clock, 4 circle, 5 rhombus, 6 square, 7 and 9 bands,
#             8 and 10 diagonals, 11 broom, 12 push, 13 slide in: the 2D classes; 14 the page
#             roll along an edge, 15 the page roll along a diagonal, 16 overturn, 17 swap
#   video     the demo's clip over the whole slide, repeating
#   demo      the demo show (its 4:3 slides in the 16:9 window)
# Usage: bench/window_cases_run.sh [BUILD_DIR]   (a Release build with kelviewer, kelshow
#        and make_media)
#        SECONDS_EACH=8 SIZE=1920x1080 CASES="zoom class14 demo" KEEP=1 (keeps the working
#        folder: the shows, the HUD dumps and the player's output)
# scripts/setup.sh --tests --bench installs xvfb and ffmpeg.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
seconds=${SECONDS_EACH:-8}
size=${SIZE:-1920x1080}
w=${size%x*} h=${size#*x}
pairs="1:0 2:0 3:1 4:2 5:2 6:2 7:1 8:2 9:1 10:2 11:5 12:1 13:3 14:1 15:2 16:1 17:1"
all="still zoom"
for ct in $pairs; do all+=" class${ct%:*}"; done
all+=" video demo"
cases=${CASES:-$all}
cases=${cases//crossfade/class2}
for name in $cases; do
  [[ " $all " == *" $name "* ]] || { echo "unknown case $name (cases: $all crossfade)"; exit 1; }
done
for tool in xvfb-run ffmpeg python3; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/setup.sh --tests --bench)"; exit 1; }
done
for prog in bin/kelviewer bin/kelshow demo/make_media; do
  [[ -x "$build/$prog" ]] || { echo "$build/$prog is missing (cmake --build $build --target ${prog##*/})"; exit 1; }
done
work=$(mktemp -d)
[[ -n "${KEEP:-}" ]] && echo "work: $work" || trap 'rm -rf "$work"' EXIT

# Two photo-like pictures with detail everywhere, as JPEG like camera photos; the demo's
# media for its clip and the demo itself.
mkdir -p "$work/photos" "$work/demo/demo"
ffmpeg -v error -f lavfi -i "mandelbrot=s=${w}x${h}" -frames:v 1 -q:v 3 "$work/photos/a.jpg"
ffmpeg -v error -f lavfi -i "testsrc2=s=${w}x${h}" -vf "hue=s=0.6,gblur=2" -frames:v 1 -q:v 3 "$work/photos/b.jpg"
cp demo/Project.kel "$work/demo/"
cp demo/zoom_effect.kel "$work/demo/demo/"
"$build/demo/make_media" "$work/demo/demo" >/dev/null

# show NAME: writes the case's show text to standard output, beginning with its [Main].
main() { printf '[Main]\nopt_exefn=C:\\Shows\\bench.exe\nopt_repeat=repeat\nopt_pausewheninactive=0\nopt_scr_full=1\nopt_scr_width=%s\nopt_scr_height=%s\n' "$w" "$h"; }
show() {
  case $1 in
  still)
    main
    printf 'opt_slidescount=1\nopt_synchpos1=%s\n[Slide1]\nobject p:MainImage\n  ImageName=a.jpg\nend\n' $(((seconds + 60) * 1000))
    ;;
  zoom)
    main
    printf 'opt_slidescount=1\nopt_synchpos1=3000\n[Slide1]\nobject p:MainImage\n  ImageName=a.jpg\n'
    printf '  object kp:keypoint\n    Time=0\n    ScaleX=100\n    ScaleY=100\n  end\n'
    printf '  object kp:keypoint\n    Time=3000\n    ScaleX=120\n    ScaleY=120\n  end\nend\n'
    ;;
  class*)
    local c=${1#class} t
    for ct in $pairs; do [[ ${ct%:*} == "$c" ]] && t=${ct#*:}; done
    main
    printf 'opt_slidescount=2\nopt_synchpos1=2000\nopt_synchpos2=4000\nopt_fx_smoothline=30\nopt_fx_rolldiameter=60\n'
    # Both slides come in with the transition, so it plays at every change as the show repeats.
    for i in 1 2; do
      printf '[Slide%d]\nobject p:MainImage\n  ImageName=%s\nend\n' "$i" "$([[ $i == 1 ]] && echo a.jpg || echo b.jpg)"
      printf 'UsePersonal=1\nPers_Effect=1\nEffect_Class=%s\nEffect_Type=%s\nEffectTime=1000\n' "$c" "$t"
    done
    ;;
  video)
    main
    # The clip lasts 4 s.
    printf 'opt_slidescount=1\nopt_synchpos1=4000\n[Slide1]\nobject v:Video\n  FileName=river.mp4\nend\n'
    ;;
  esac
}

# pack NAME: the case's packed show.
pack() {
  local dir="$work/$1"
  if [[ $1 == demo ]]; then
    dir="$work/demo"
  else
    mkdir -p "$dir"
    show "$1" > "$dir/Project.kel"
    if [[ $1 == video ]]; then cp "$work/demo/demo/river.mp4" "$dir/"; else cp "$work/photos/"*.jpg "$dir/"; fi
  fi
  "$build/bin/kelshow" pack "$dir" -o "$work/$1.KlShow" >/dev/null
  echo "$work/$1.KlShow"
}

# summary DIR: frames/s, fills per frame (median, 90th percentile), primitives per frame and
# the number of periods, over the HUD periods that drew at a moving pace (at least 4 frames a
# second, as the player's own figures while moving).
summary() { python3 bench/hud_summary.py "$1" "$((w * h))" 4; }

# run NAME: plays the case's show in the window for the given time with the HUD dumping.
run() {
  local show dir=$work/hud-$1
  show=$(pack "$1")
  mkdir -p "$dir"
  # The demo picks transitions from a pool: the same picks in every run. Its sound goes to
  # SDL's dummy driver. timeout stays in the foreground so that it signals the player alone:
  # from a process group of its own it would send SIGINT a second time, to the group, and
  # the player takes a second request as "end at once", without its frame statistics.
  KEL_RANDOM_SEED=25 KEL_FRAME_STATS=1 KEL_DIALOGS=stderr SDL_AUDIODRIVER=dummy \
    GALLIUM_HUD=fps,samples-passed,primitives-generated GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.1 \
    GALLIUM_HUD_DUMP_DIR=$dir xvfb-run -a -s "-screen 0 ${w}x${h}x24" \
    timeout --foreground --preserve-status -k 10 -s INT "$seconds" "$build/bin/kelviewer" "$show" \
    >"$dir.log" 2>&1 || echo "exit status $?" >>"$dir.log"
}

# moving LOG: frames/s and the spread of frame times the player measured while moving.
moving() {
  local line
  line=$(grep '^stats: while moving' "$1" || true)
  [[ -n "$line" ]] || { echo "- - 0"; return; }
  # "stats: while moving (N frames): F frames/s, frame time mean M ms, sd S ms, 95 % P ms"
  sed -E 's/.*\(([0-9]+) frames\): ([0-9.]+) frames\/s.* sd ([0-9.]+) ms.*/\2 \3 \1/' <<<"$line" |
    awk '{printf "%s %.1f %s\n", $1, $2, $3}'
}

echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $size, $seconds s each"
fmt='%-16s %8s %11s %10s %11s %8s | %9s %7s %7s\n'
printf "$fmt" case "frames/s" "fills med" "fills p90" "prims/frame" periods "player f/s" "sd ms" frames
for name in $cases; do
  label=$name
  [[ $name == class2 ]] && label="class2 crossfade"
  run "$name"
  read -r f s s90 p n < <(summary "$work/hud-$name")
  read -r mf msd mn < <(moving "$work/hud-$name.log")
  if [[ $name == still ]]; then
    drawn=$(sed -nE 's/^stats: ([0-9]+) frames in.*/\1/p' "$work/hud-$name.log")
    printf '%-16s not redrawn while it stands (%s frame(s) drawn in %s s, %s periods at a moving pace); offscreen: %s\n' \
      "$label" "${drawn:-no}" "$seconds" "$n" "$build/bench/bench_transitions --benchmark_filter=BM_PlainFrame"
    continue
  fi
  printf "$fmt" "$label" "$f" "$s" "$s90" "$p" "$n" "$mf" "$msd" "$mn"
  if [[ $n == 0 ]]; then echo "   no frames drawn at a moving pace: see $work/hud-$name.log (KEEP=1 keeps it)"; fi
done
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
