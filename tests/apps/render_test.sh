#!/usr/bin/env bash
# kelshow render: frames of a show offscreen, several times with a pattern, and its errors.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$bin/kelshow" --help | grep -q '^  render ' || fail "--help does not list render"
printf '[Main]\nopt_slidescount=2\nopt_scr_width=320\nopt_scr_height=240\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_bstyle=1\nopt_bname=255\n[Slide1]\n[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n' > "$tmp/show.kel"

"$bin/kelshow" render "$tmp/show.kel" --at 500 --at 1500 -o "$tmp/frame_%d.png" || fail "render: exit $?"
for t in 500 1500; do
  [ "$(head -c 8 "$tmp/frame_$t.png" | od -An -tx1 | tr -d ' \n')" == "89504e470d0a1a0a" ] || fail "frame_$t.png is no PNG"
done
cmp -s "$tmp/frame_500.png" "$tmp/frame_1500.png" && fail "a red and a green slide gave the same frame"
# Rendering the same time again gives the same picture.
"$bin/kelshow" render "$tmp/show.kel" --at 500 -o "$tmp/again.png" || fail "render again"
cmp -s "$tmp/frame_500.png" "$tmp/again.png" || fail "the same time gave another frame"
"$bin/kelshow" render "$tmp/show.kel" --at 500 --size 64x48 -o "$tmp/small.png" || fail "--size"

"$bin/kelshow" render "$tmp/show.kel" -o "$tmp/x.png" 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "no --at: exit $rc"
"$bin/kelshow" render "$tmp/show.kel" --at 1 --at 2 -o "$tmp/x.png" 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "two times without a pattern: exit $rc"
printf '[Main]\nopt_slidescount=2\nopt_synchpos1=5\nopt_synchpos2=1\n' > "$tmp/bad.kel"
err=$("$bin/kelshow" render "$tmp/bad.kel" --at 1 -o "$tmp/x.png" 2>&1); rc=$?
[ $rc -eq 1 ] && [ "$err" == "Incorrect time" ] || fail "bad time line: $rc $err"
echo "render: all passed"
