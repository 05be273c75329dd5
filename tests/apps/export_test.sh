#!/usr/bin/env bash
# kelshow export: the command line, its errors and exit codes, PNG frames that are exactly
# what kelshow render draws, progress on a terminal and in plain lines, and Ctrl-C leaving
# a finished file. (The files' contents are read back by tests/export through libavformat.)
set -u
bin=$1
ks="$bin/kelshow"
tmp=$(mktemp -d)
pid=
# KEEP_TMP=1 keeps the generated shows and files for a look.
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; [ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
expect_exit() { # expect_exit CODE TEXT COMMAND...: the exit code, and TEXT in its standard error
  local code=$1 text=$2 rc
  shift 2
  "$@" >"$tmp/out" 2>"$tmp/err"; rc=$?
  [ $rc -eq "$code" ] || fail "$* exited $rc, not $code: $(cat "$tmp/err")"
  grep -q -- "$text" "$tmp/err" || fail "$*: no '$text' in: $(cat "$tmp/err")"
}

"$ks" --help | grep -q '^  export ' || fail "--help does not list export"
"$ks" export --help | grep -q 'usage: kelshow export SHOW -o OUT' || fail "export --help"

# Red, then green after a 400 ms cross-fade at 1 s.
printf '[Main]\nopt_slidescount=2\nopt_scr_width=160\nopt_scr_height=120\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_bstyle=1\nopt_bname=255\n[Slide1]\n[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\nPers_Effect=1\nEffect_Class=2\nEffectTime=400\n' > "$tmp/show.kel"

# A whole show as MP4: an ISO file whose index was moved to the front.
"$ks" export "$tmp/show.kel" -o "$tmp/show.mp4" --preset ultrafast 2>"$tmp/err" || fail "export: $(cat "$tmp/err")"
[ "$(head -c 8 "$tmp/show.mp4" | tail -c 4)" == "ftyp" ] || fail "show.mp4 is no MP4 file"
head -c 4096 "$tmp/show.mp4" | grep -q moov || fail "show.mp4 has no index at its front"
grep -q '^kelshow export: .*show.mp4: 60 frames of 160 x 120 at 30 frames/s from 0 to 2000 ms, H.264 and AAC$' "$tmp/err" \
  || fail "no summary line: $(cat "$tmp/err")"
# Plain progress lines when standard error is no terminal, the last one saying it is done.
grep -q '^60/60 frames (100%), .* real time, done in ' "$tmp/err" || fail "no final progress line: $(cat "$tmp/err")"
grep -q $'\r' "$tmp/err" && fail "a bar was drawn on a file"
"$ks" export "$tmp/show.kel" -o "$tmp/show.webm" --size 64x48 --fps 10 --crf 40 --preset ultrafast 2>/dev/null \
  || fail "export to WebM"
[ "$(head -c 4 "$tmp/show.webm" | od -An -tx1 | tr -d ' \n')" == "1a45dfa3" ] || fail "show.webm is no WebM file"

# PNG frames are what kelshow render draws, byte for byte, in a run and at single times.
"$ks" export "$tmp/show.kel" -o "$tmp/x_%03d.png" --from 1000 --to 1400 --fps 10 2>/dev/null || fail "export to PNG"
[ "$(ls "$tmp"/x_*.png | wc -l)" -eq 4 ] || fail "400 ms at 10 frames/s is not 4 PNG files: $(ls "$tmp")"
"$ks" render "$tmp/show.kel" -o "$tmp/r_%05d.png" --from 1000 --to 1300 --fps 10 || fail "render a run"
for k in 0 1 2 3; do
  cmp -s "$tmp/x_00$k.png" "$tmp/r_0000$k.png" || fail "exported frame $k differs from kelshow render's"
  "$ks" render "$tmp/show.kel" -o "$tmp/at.png" --at $((1000 + 100 * k)) || fail "render --at"
  cmp -s "$tmp/x_00$k.png" "$tmp/at.png" || fail "exported frame $k differs from kelshow render --at"
done
cmp -s "$tmp/x_000.png" "$tmp/x_003.png" && fail "the fade did not change the picture"

# A video clip: the exported frames are kelshow render's, clip frame for clip frame.
if [ -x "$bin/write_video_fixtures" ]; then
  "$bin/write_video_fixtures" --clip "$tmp/clip.mp4" 160 120 50 || fail "cannot write the clip"
  printf '[Main]\nopt_slidescount=1\nopt_scr_width=320\nopt_scr_height=240\nopt_synchpos1=2000\n[Slide1]\nobject v:Video\n  FileName=clip.mp4\nend\n' > "$tmp/clip.kel"
  "$ks" export "$tmp/clip.kel" -o "$tmp/c_%02d.png" --fps 25 --from 1000 2>/dev/null || fail "export of a clip"
  [ "$(ls "$tmp"/c_*.png | wc -l)" -eq 25 ] || fail "1 s of a clip at 25 frames/s is not 25 PNG files"
  for k in 0 1 12 24; do
    "$ks" render "$tmp/clip.kel" -o "$tmp/c.png" --at $((1000 + 40 * k)) || fail "render of a clip"
    cmp -s "$tmp/c_$(printf %02d $k).png" "$tmp/c.png" || fail "exported clip frame $k differs from kelshow render's"
  done
  cmp -s "$tmp/c_00.png" "$tmp/c_01.png" && fail "the clip stood still"
fi

# Usage errors: 2.
expect_exit 2 "no output" "$ks" export "$tmp/show.kel"
expect_exit 2 "expected one SHOW" "$ks" export -o "$tmp/a.mp4"
expect_exit 2 "unknown option" "$ks" export "$tmp/show.kel" -o "$tmp/a.mp4" --speed 2
expect_exit 2 "--fps needs" "$ks" export "$tmp/show.kel" -o "$tmp/a.mp4" --fps 0
expect_exit 2 "--fps needs" "$ks" export "$tmp/show.kel" -o "$tmp/a.mp4" --fps abc
expect_exit 2 "--size needs" "$ks" export "$tmp/show.kel" -o "$tmp/a.mp4" --size 99999x10
expect_exit 2 "even" "$ks" export "$tmp/show.kel" -o "$tmp/a.mp4" --size 161x120
expect_exit 2 "--crf needs" "$ks" export "$tmp/show.kel" -o "$tmp/a.mp4" --crf 99
expect_exit 2 "--crf goes up to 51" "$ks" export "$tmp/show.kel" -o "$tmp/a.mp4" --crf 60
expect_exit 2 "--preset needs" "$ks" export "$tmp/show.kel" -o "$tmp/a.mp4" --preset quick
expect_exit 2 "for video files" "$ks" export "$tmp/show.kel" -o "$tmp/a_%d.png" --crf 20
expect_exit 2 "--to must come after --from" "$ks" export "$tmp/show.kel" -o "$tmp/a.mp4" --from 500 --to 500
# Bad input: 1, with a clear message and nothing left half-written where it can be helped.
expect_exit 1 "unknown kind of output" "$ks" export "$tmp/show.kel" -o "$tmp/a.avi"
expect_exit 1 "cannot write" "$ks" export "$tmp/show.kel" -o "$tmp/none/a.mp4"
expect_exit 1 "cannot write" "$ks" export "$tmp/show.kel" -o "$tmp/none/a_%d.png"
expect_exit 1 "Slideshow File not Found" "$ks" export "$tmp/missing.kel" -o "$tmp/a.mp4"
printf '[Main]\nopt_slidescount=2\nopt_synchpos1=5\nopt_synchpos2=1\n' > "$tmp/bad.kel"
expect_exit 1 "Incorrect time" "$ks" export "$tmp/bad.kel" -o "$tmp/a.mp4"
expect_exit 1 "nothing to export" "$ks" export "$tmp/show.kel" -o "$tmp/a.mp4" --from 5000
[ -e "$tmp/a.avi" ] && fail "an unknown kind of output was written"

# On a terminal, one line redrawn in place: the bar, frames, speed, time left.
if command -v script >/dev/null; then
  script -qec "'$ks' export '$tmp/show.kel' -o '$tmp/tty.mp4' --preset ultrafast" /dev/null > "$tmp/tty.txt" \
    || fail "export on a terminal: $(cat "$tmp/tty.txt")"
  grep -q $'\r\\[#*-*\\] [0-9]*/60 frames' "$tmp/tty.txt" || fail "no progress bar on a terminal: $(cat "$tmp/tty.txt")"
  grep -q '60/60 frames .* done in' "$tmp/tty.txt" || fail "the bar does not end done: $(cat "$tmp/tty.txt")"
fi

# Ctrl-C: a long export stops cleanly, its file finished (status 130 as for any
# interrupted command).
sed 's/^\[Main\]$/[Main]\nopt_repeat=repeat/' "$tmp/show.kel" > "$tmp/long.kel"
"$ks" export "$tmp/long.kel" -o "$tmp/long.mp4" --to 3600000 --size 64x48 --preset ultrafast 2>"$tmp/long.err" &
pid=$!
for _ in $(seq 600); do grep -q '^[1-9][0-9]*/108000 frames' "$tmp/long.err" && break; sleep 0.1; done
grep -q '^[1-9][0-9]*/108000 frames' "$tmp/long.err" || fail "the long export showed no progress: $(cat "$tmp/long.err")"
kill -INT $pid
wait $pid; rc=$?
pid=
[ $rc -eq 130 ] || fail "Ctrl-C: exit $rc, not 130: $(cat "$tmp/long.err")"
grep -q "^kelshow export: stopped; .*long.mp4 holds the first [1-9][0-9]* frames" "$tmp/long.err" \
  || fail "Ctrl-C: no word of what was kept: $(cat "$tmp/long.err")"
head -c 4096 "$tmp/long.mp4" | grep -q moov || fail "Ctrl-C left an unfinished file"
echo "export: all passed"
