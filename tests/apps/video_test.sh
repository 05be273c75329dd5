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
echo ok
