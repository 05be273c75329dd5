#!/usr/bin/env bash
# A measured run of kelshow export: one pass of the demo show (17 s) at 1280 x 720, 30
# frames a second, H.264 (by default preset medium, quality 23) and AAC at 160 kb/s, on Mesa's
# software driver; then, in the same run, the same slideshow made by the ffmpeg program
# from the same pictures and music with its xfade filter (cross-fades of the slides'
# transition times, the music's fades), with the same encoder settings. Prints the load,
# both wall times with their speed as a multiple of real time and their CPU time, and the
# ratio. The machine's other work slows the one that needs more CPU the more: note the load.
# Then six photos without sound against MLT's melt and against the encoder alone, in rounds
# that alternate the three (the machine's load changes from minute to minute), with each
# run's wall and CPU time and the load, then the medians and their ratios.
# Usage: bench/export_run.sh [BUILD_DIR]   (a Release build; scripts/setup.sh --bench installs
#        ffmpeg, melt and x264)
#        PRESET=veryfast CRF=20 bench/export_run.sh …   other encoder settings, the same for both
#        SEED=7 bench/export_run.sh …   another draw of the first slide's transition from the pool
#        ROUNDS=5 bench/export_run.sh …   rounds of the six photos (3 by default)
#        SIX_ONLY=1 bench/export_run.sh …   the six photos alone, without the demo against ffmpeg
#        BEFORE=OTHER_BUILD bench/export_run.sh …   also another build's export of the six photos
#          in every round (a change against the code before it)
#        KEEP=1 bench/export_run.sh …   keeps the working folder (shows, outputs) and names it
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
preset=${PRESET:-medium}
crf=${CRF:-23}
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (scripts/setup.sh --bench)"; exit 1; }
work=$(mktemp -d)
[[ -n "${KEEP:-}" ]] && echo "work: $work" || trap 'rm -rf "$work"' EXIT

# Wall, user and system seconds of one command (bash's own timer, children included).
TIMEFORMAT='%3R %3U %3S'
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
if [[ -z "${SIX_ONLY:-}" ]]; then
mkdir -p "$work/demo/demo"
cp demo/Project.kel "$work/demo/"
cp demo/zoom_effect.kel "$work/demo/demo/"
"$build/demo/make_media" "$work/demo/demo"
"$build/bin/kelshow" pack "$work/demo" -o "$work/demo.KlShow" >/dev/null
m="$work/demo/demo"

echo "== kelshow export: the demo, 17 s, 1280 x 720 at 30 frames/s, preset $preset, quality $crf"
# The first slide's transition is drawn from the show's pool: one seed keeps runs comparable.
{ time KEL_RANDOM_SEED=${SEED:-1} "$build/bin/kelshow" export "$work/demo.KlShow" -o "$work/ours.mp4" \
    --size 1280x720 --fps 30 --crf "$crf" --preset "$preset" 2>"$work/ours.log"; } 2>"$work/ours.time" \
  || { cat "$work/ours.log"; exit 1; }
tail -1 "$work/ours.log"

echo "== ffmpeg: the same pictures with xfade, the same encoder settings"
# The slides as the show lays them out: 0–4 s, 4–8 s, 8–13 s, 13–17 s, each shown on until
# the transition into the next one is over; the 1280 x 960 pictures fitted into 1280 x 720.
fit='scale=960:720,pad=1280:720:160:0,setsar=1,format=yuv420p'
{ time ffmpeg -v error -y \
  -loop 1 -framerate 30 -t 5.5 -i "$m/sunrise.jpg" \
  -loop 1 -framerate 30 -t 5.5 -i "$m/meadow.png" \
  -loop 1 -framerate 30 -t 7 -i "$m/evening.bmp" \
  -loop 1 -framerate 30 -t 4 -i "$m/sunrise.jpg" \
  -i "$m/theme_a.ogg" -i "$m/theme_b.ogg" \
  -filter_complex "[0]$fit[v0];[1]$fit[v1];[2]$fit[v2];[3]$fit[v3];
    [v0][v1]xfade=transition=fade:duration=1.5:offset=4[x1];
    [x1][v2]xfade=transition=fade:duration=1.5:offset=8[x2];
    [x2][v3]xfade=transition=fade:duration=2:offset=13[v];
    [4]atrim=0:10,afade=t=in:d=1.5[a0];[5]atrim=0:9[a1];
    [a0][a1]acrossfade=d=2,afade=t=out:st=14.5:d=2.5,volume=0.8[a]" \
  -map '[v]' -map '[a]' -t 17 -r 30 -c:v libx264 -preset "$preset" -crf "$crf" -pix_fmt yuv420p \
  -c:a aac -b:a 160k -movflags +faststart "$work/ffmpeg.mp4" 2>"$work/ffmpeg.log"; } 2>"$work/ffmpeg.time" \
  || { cat "$work/ffmpeg.log"; exit 1; }

read -r ours oursUser oursSys < "$work/ours.time"
read -r theirs theirsUser theirsSys < "$work/ffmpeg.time"
printf 'kelshow export: %6.2f s  (%.2fx real time), CPU %.2f s user + %.2f s system\n' \
  "$ours" "$(ratio 17 "$ours")" "$oursUser" "$oursSys"
printf 'ffmpeg xfade:   %6.2f s  (%.2fx real time), CPU %.2f s user + %.2f s system\n' \
  "$theirs" "$(ratio 17 "$theirs")" "$theirsUser" "$theirsSys"
printf 'kelshow export is %.2fx the speed of ffmpeg\n' "$(ratio "$theirs" "$ours")"
for f in ours ffmpeg; do
  printf '%-7s %s\n' "$f:" "$(ffprobe -v error -show_entries format=duration,size -of compact=p=0 "$work/$f.mp4")"
done
fi

# Six photos, 12 s at 1280 x 720, 30 frames a second, no sound: each photo 2 s on the
# screen after the first, each coming in with a 1 s cross-fade. Ours, MLT's melt (its mix
# transitions, the same overlaps) and the encoder alone on our 360 decoded frames: the
# encoder's own cost is the floor an export can approach.
echo "== six photos, 12 s, 1280 x 720 at 30 frames/s, no sound, preset $preset, quality $crf"
mkdir -p "$work/six"
sources=("mandelbrot=s=1920x1080" "testsrc2=s=1920x1080" "cellauto=s=1920x1080:rule=110"
  "life=s=1920x1080:mold=10:r=1:ratio=0.5" "gradients=s=1920x1080:n=5" "smptehdbars=s=1920x1080")
{
  printf '[Main]\nopt_slidescount=6\nopt_scr_width=1280\nopt_scr_height=720\n'
  for i in 1 2 3 4 5 6; do printf 'opt_synchpos%d=%d\n' "$i" $((i * 2000)); done
  for i in 1 2 3 4 5 6; do
    ffmpeg -v error -f lavfi -i "${sources[i - 1]}" -vf "noise=alls=12:allf=u" -frames:v 1 -q:v 3 "$work/six/p$i.jpg"
    printf '[Slide%d]\nobject p:MainImage\n  ImageName=p%d.jpg\nend\n' "$i" "$i"
    [[ $i -gt 1 ]] && printf 'UsePersonal=1\nPers_Effect=1\nEffect_Class=2\nEffect_Type=0\nEffectTime=1000\n'
  done
} > "$work/six/Project.kel"
"$build/bin/kelshow" pack "$work/six" -o "$work/six.KlShow" >/dev/null
# melt: clips of 85 frames overlapping by 30 (6 x 85 - 5 x 30 = 360 frames).
args=()
for i in 1 2 3 4 5 6; do
  args+=("$work/six/p$i.jpg" out=84)
  [[ $i -gt 1 ]] && args+=(-mix 30 -mixer luma)
done
command -v melt >/dev/null || echo "melt:           missing (scripts/setup.sh --bench)"
command -v x264 >/dev/null || echo "x264 alone:     missing (scripts/setup.sh --bench)"
frames() { ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
# One timed run of `name`: its line (wall, CPU, the load before it) and its times for the medians.
run() {
  local name=$1 load
  shift
  load=$(cut -d' ' -f1 /proc/loadavg)
  { time "$@" >"$work/six-$name.log" 2>&1; } 2>"$work/six-$name.time" || { cat "$work/six-$name.log"; exit 1; }
  read -r wall user sys < "$work/six-$name.time"
  printf '%-15s %6.2f s, CPU %6.2f s (%.2f user + %.2f system), load %s\n' "$name:" "$wall" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$user" "$sys" "$load"
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >> "$work/six-$name.all"
}
for round in $(seq "${ROUNDS:-3}"); do
  echo "-- round $round"
  run "kelshow export" "$build/bin/kelshow" export "$work/six.KlShow" -o "$work/six-ours.mp4" --size 1280x720 \
    --fps 30 --to 12000 --crf "$crf" --preset "$preset"
  if [[ -n "${BEFORE:-}" ]]; then
    run "kelshow before" "$BEFORE/bin/kelshow" export "$work/six.KlShow" -o "$work/six-before.mp4" --size 1280x720 \
      --fps 30 --to 12000 --crf "$crf" --preset "$preset"
  fi
  # The encoder alone gets our frames, decoded once.
  [[ -f "$work/six.y4m" ]] || ffmpeg -v error -i "$work/six-ours.mp4" -pix_fmt yuv420p -f yuv4mpegpipe "$work/six.y4m"
  if command -v x264 >/dev/null; then
    run "x264 alone" x264 --quiet --preset "$preset" --crf "$crf" -o "$work/six-x264.264" "$work/six.y4m"
  fi
  if command -v melt >/dev/null; then
    run melt melt -silent -profile atsc_720p_30 "${args[@]}" -consumer "avformat:$work/six-melt.mp4" \
      vcodec=libx264 preset="$preset" crf="$crf" an=1 real_time=-2
  fi
done
echo "frames: ours $(frames "$work/six-ours.mp4")$(command -v melt >/dev/null && echo ", melt $(frames "$work/six-melt.mp4")")"
# Medians of wall and CPU time over the rounds.
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for name in "kelshow export" "kelshow before" "x264 alone" melt; do
  [[ -f "$work/six-$name.all" ]] || continue
  printf 'median %-15s %6.2f s, CPU %6.2f s\n' "$name:" "$(cut -d' ' -f1 "$work/six-$name.all" | median)" \
    "$(cut -d' ' -f2 "$work/six-$name.all" | median)"
done
ours=$(cut -d' ' -f1 "$work/six-kelshow export.all" | median)
[[ -f "$work/six-melt.all" ]] &&
  printf 'kelshow export takes %.2fx the time of melt\n' "$(ratio "$ours" "$(cut -d' ' -f1 "$work/six-melt.all" | median)")"
if [[ -f "$work/six-x264 alone.all" ]]; then
  alone=$(cut -d' ' -f1 "$work/six-x264 alone.all" | median)
  printf 'kelshow export takes %.2fx the time of the encoder alone\n' "$(ratio "$ours" "$alone")"
  [[ -f "$work/six-kelshow before.all" ]] && printf 'the build before took %.2fx the time of the encoder alone\n' \
    "$(ratio "$(cut -d' ' -f1 "$work/six-kelshow before.all" | median)" "$alone")"
fi
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
