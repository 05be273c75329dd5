#!/usr/bin/env bash
# kelshow thumbnail: the first slide once its opening transition is over, at the size asked
# for, from a project text and a container; shows that cannot be drawn leave no file.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
size_of() { # size_of PNG: "W H" from the header
  local hex
  hex=$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')
  echo "$((16#${hex:0:8})) $((16#${hex:8:8}))"
}
pixel() { "$bin/kelshow" decode "$1" --pixel "$2" | sed 's/^[0-9]*,[0-9]*: //'; }

"$bin/kelshow" --help | grep -q '^  thumbnail ' || fail "--help does not list thumbnail"
"$bin/kelshow" thumbnail --help | grep -q '^usage: kelshow thumbnail' || fail "thumbnail --help"

# A red slide then a green one, 320 x 240. The first slide's transition takes 800 ms; a
# blue veil on it fades in over those 800 ms and out again over the next 400, so the first
# slide as it stands when its transition is over is blue.
mkdir "$tmp/show"
printf '[Main]\nopt_slidescount=2\nopt_scr_width=320\nopt_scr_height=240\nopt_synchpos1=2000\nopt_synchpos2=4000\nopt_bstyle=1\nopt_bname=255\n[Slide1]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=9\nEffect_Type=1\nEffectTime=800\nobject veil:Box\n  Size=320,240\n  Color1=0,0,255\n  Color2=0,0,255\n  object kp:keypoint\n    Time=0\n    Opacity=0\n  end\n  object kp:keypoint\n    Time=800\n  end\n  object kp:keypoint\n    Time=1200\n    Opacity=0\n  end\nend\n[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n' > "$tmp/show/Project.kel"
for t in 400 1000; do
  "$bin/kelshow" render "$tmp/show/Project.kel" --at $t -o "$tmp/at.png" || fail "render at $t"
  [ "$(pixel "$tmp/at.png" 10,10)" = "127 0 128 255" ] || fail "the test's veil at $t: $(pixel "$tmp/at.png" 10,10)"
done

while IFS='|' read -r name size expected; do
  # shellcheck disable=SC2086
  "$bin/kelshow" thumbnail "$tmp/show/Project.kel" -o "$tmp/$name.png" $size || fail "$name: exit $?"
  [ "$(size_of "$tmp/$name.png")" = "$expected" ] || fail "$name: $(size_of "$tmp/$name.png"), expected $expected"
  [ "$(pixel "$tmp/$name.png" 10,10)" = "0 0 255 255" ] || fail "$name: not the first slide after its transition"
done <<'CASES'
default||256 192
small|--size 64|64 48
large|--size 640|640 480
CASES
# A portrait show: the height is the longest side.
sed -e 's/opt_scr_width=320/opt_scr_width=300/' -e 's/opt_scr_height=240/opt_scr_height=600/' \
  "$tmp/show/Project.kel" > "$tmp/portrait.kel"
"$bin/kelshow" thumbnail "$tmp/portrait.kel" -o "$tmp/portrait.png" --size 100 || fail "portrait: exit $?"
[ "$(size_of "$tmp/portrait.png")" = "50 100" ] || fail "portrait: $(size_of "$tmp/portrait.png")"

# A container, as a file manager hands it over; nothing left beside the picture.
mkdir "$tmp/out"
"$bin/kelshow" pack "$tmp/show" -o "$tmp/out/show.KlShow" >/dev/null 2>&1 || fail "pack"
mkdir -p "$tmp/thumbs"
"$bin/kelshow" thumbnail "$tmp/out/show.KlShow" -o "$tmp/thumbs/t.png" --size 128 || fail "container: exit $?"
[ "$(pixel "$tmp/thumbs/t.png" 64,48)" = "0 0 255 255" ] || fail "container picture: $(pixel "$tmp/thumbs/t.png" 64,48)"
[ "$(ls "$tmp/thumbs")" = t.png ] || fail "files left beside the picture: $(ls "$tmp/thumbs")"

# Shows that cannot be drawn: status 1, a message, and an existing picture left as it was.
head -c $(($(stat -c %s "$tmp/out/show.KlShow") - 40)) "$tmp/out/show.KlShow" > "$tmp/cut.KlShow"
head -c 3000 /dev/urandom > "$tmp/noise.KlShow"
printf '[Main]\nopt_slidescount=0\n' > "$tmp/empty.kel"
printf '[Main]\nopt_slidescount=2\nopt_synchpos1=5\nopt_synchpos2=1\n' > "$tmp/badtime.kel"
sed 's/^\[Main\]$/[Main]\nopt_usepass=1\nopt_pass=secret/' "$tmp/show/Project.kel" > "$tmp/password.kel" # keeps its slides
grep -q '^opt_usepass=1' "$tmp/password.kel" || fail "the test's own show text"
for bad in cut.KlShow noise.KlShow empty.kel badtime.kel missing.KlShow password.kel; do
  echo keep > "$tmp/thumbs/old.png"
  "$bin/kelshow" thumbnail "$tmp/$bad" -o "$tmp/thumbs/old.png" 2>"$tmp/err"; rc=$?
  [ $rc -eq 1 ] || fail "$bad: exit $rc"
  [ -s "$tmp/err" ] || fail "$bad: no message"
  [ "$(cat "$tmp/thumbs/old.png")" = keep ] || fail "$bad: the picture was written"
  "$bin/kelshow" thumbnail "$tmp/$bad" -o "$tmp/thumbs/new.png" 2>/dev/null
  [ -e "$tmp/thumbs/new.png" ] && fail "$bad: a picture was written"
done
[ "$(ls "$tmp/thumbs" | sort | tr '\n' ' ')" = "old.png t.png " ] || fail "files left behind: $(ls "$tmp/thumbs")"

# Usage errors: status 2.
for args in "" "$tmp/empty.kel" "$tmp/empty.kel -o" "$tmp/empty.kel -o x.png --size 0" \
            "$tmp/empty.kel -o x.png --size 5000" "$tmp/empty.kel -o x.png --size 12x" "$tmp/empty.kel -o x.png --at 3"; do
  # shellcheck disable=SC2086
  "$bin/kelshow" thumbnail $args 2>/dev/null; rc=$?
  [ $rc -eq 2 ] || fail "'$args': exit $rc"
done
echo "thumbnail: all passed"
