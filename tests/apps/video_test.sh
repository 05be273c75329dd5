#!/usr/bin/env bash
# Video clips in kelshow: info lists a show's clips, render draws the exact frame of the
# time (each picture of the generated clip shows its frame number as stripes), and a
# missing or damaged clip renders its error picture without failing.
set -u
bin=$1
tmp=$(mktemp -d)
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$bin/write_video_fixtures" --clip "$tmp/clip.mp4" 160 120 50 || fail "cannot write the clip"
head -c 3000 /dev/urandom > "$tmp/broken.mp4"
main='[Main]\nopt_slidescount=1\nopt_scr_width=320\nopt_scr_height=240\nopt_synchpos1=4000\n'
printf "$main[Slide1]\nobject v:Video\n  FileName=C:\\\\Show\\\\clip.mp4\nend\n" > "$tmp/show.kel"

# info: the clip with its facts.
json=$("$bin/kelshow" info "$tmp/show.kel" --json) || fail "info: exit $?"
for want in '"file":"C:\\Show\\clip.mp4"' '"state":"playable"' '"width":160' '"height":120' '"fps":25' \
  '"frames":50' '"duration":2000' '"slides":[0]' '"codec":"MPEG4"'; do
  echo "$json" | grep -qF "$want" || fail "info --json lacks $want: $json"
done
"$bin/kelshow" info "$tmp/show.kel" | grep -q 'clip.mp4: playable, 160 x 120, 25 fps, 50 frames, 2000 ms' ||
  fail "info does not list the clip"

# render: the stripes of frame n are light for its set bits (32 pixels a bit on screen).
green() { "$bin/kelshow" decode "$1" --pixel "$2,120" | awk '{print $3}'; }
"$bin/kelshow" render "$tmp/show.kel" --at 200 --at 280 --at 1960 -o "$tmp/frame_%d.png" || fail "render: exit $?"
check() { # check FILE FRAME
  local bit x g
  for bit in 0 1 2 3 4 5; do
    x=$((bit * 32 + 16))
    g=$(green "$1" $x)
    if (( ($2 >> bit) & 1 )); then
      [ "$g" -gt 170 ] || fail "$1: bit $bit of frame $2 is dark ($g)"
    else
      [ "$g" -lt 85 ] || fail "$1: bit $bit of frame $2 is light ($g)"
    fi
  done
}
check "$tmp/frame_200.png" 5
check "$tmp/frame_280.png" 7
check "$tmp/frame_1960.png" 49

# Missing and damaged clips: their error pictures, yellow on blue; the render succeeds.
printf "$main[Slide1]\nobject v:Video\n  FileName=gone.mp4\nend\nobject w:Video\n  FileName=broken.mp4\n  object kp:keypoint\n    ScaleX=30\n    ScaleY=30\n  end\nend\n" > "$tmp/bad.kel"
"$bin/kelshow" render "$tmp/bad.kel" --at 100 -o "$tmp/bad.png" || fail "render of missing clips: exit $?"
[ "$("$bin/kelshow" decode "$tmp/bad.png" --pixel 2,120)" == "2,120: 0 0 255 255" ] || fail "no blue error picture"
"$bin/kelshow" info "$tmp/bad.kel" --json | grep -qF '"file":"gone.mp4","guid":"","loadFromDisk":false,"slides":[0],"state":"not found"' ||
  fail "info does not report the missing clip"
"$bin/kelshow" info "$tmp/bad.kel" --json | grep -qF '"state":"not playable"' || fail "info does not report the damaged clip"
# The player plays the clip in step with the show: a packed show of 2 s that closes at its
# end, captured at 1 s (frame 25; playing may show a neighbour while the decoder catches up).
if command -v xvfb-run >/dev/null; then
  mkdir "$tmp/packed"
  cp "$tmp/clip.mp4" "$tmp/packed/"
  printf '[Main]\nopt_slidescount=1\nopt_repeat=close\nopt_scr_full=0\nopt_withoutborder=1\nopt_scr_width=320\nopt_scr_height=240\nopt_pausewheninactive=0\nopt_exefn=C:\\Shows\\clip.exe\nopt_synchpos1=2000\n[Slide1]\nobject v:Video\n  FileName=clip.mp4\nend\n' > "$tmp/packed/Project.kel"
  "$bin/kelshow" pack "$tmp/packed" -o "$tmp/clip.KlShow" >/dev/null || fail "pack"
  KEL_DIALOGS=stderr KEL_CAPTURE="1000=$tmp/played.png" timeout 90 xvfb-run -a -s "-screen 0 800x600x24" \
    "$bin/kelviewer" "$tmp/clip.KlShow" > "$tmp/played.out" 2>&1 || { cat "$tmp/played.out"; fail "the player did not play the clip to its end"; }
  number=0
  for bit in 0 1 2 3 4 5; do
    g=$(green "$tmp/played.png" $((bit * 32 + 16)))
    [ "$g" -gt 170 ] && number=$((number | (1 << bit)))
    [ "$g" -gt 85 ] && [ "$g" -le 170 ] && fail "played frame: stripe $bit is neither light nor dark ($g)"
  done
  [ $number -ge 23 ] && [ $number -le 27 ] || fail "the player showed frame $number at 1 s"
fi
echo ok
