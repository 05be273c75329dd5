#!/usr/bin/env bash
# kelshow render: frames of a show offscreen, several times with a pattern, and its errors.
set -u
bin=$1
tmp=$(mktemp -d)
# KEEP_TMP=1 keeps the generated shows and frames for a look.
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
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
# Texts and buttons: a generated show with a button theme of three one-colour looks.
bmp() { # bmp FILE W H B G R: a 24-bit picture of one colour (W × 3 a multiple of 4)
  local f=$1 w=$2 h=$3 px i
  le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
  px=$(printf '\\x%02x\\x%02x\\x%02x' "$4" "$5" "$6")
  {
    printf 'BM'
    printf "$(le32 $((54 + w * h * 3)))$(le32 0)$(le32 54)$(le32 40)$(le32 "$w")$(le32 "$h")"
    printf '\x01\x00\x18\x00'
    for i in 1 2 3 4 5 6; do printf "$(le32 0)"; done
    for ((i = 0; i < w * h; i++)); do printf "$px"; done
  } > "$f"
}
mkdir -p "$tmp/buttons/plain"
bmp "$tmp/buttons/plain/n.bmp" 40 20 0 0 255
bmp "$tmp/buttons/plain/h.bmp" 40 20 0 255 0
bmp "$tmp/buttons/plain/c.bmp" 40 20 255 0 0
{
  printf '[TextParams]\nColor=255,255,0\nBtnOffset=20\n'
  for look in NormalState:n HoverState:h ClickState:c; do
    f=${look#*:}.bmp
    printf '[%s]\nLeftTop=%s,0,0,10,5\nTop=%s,10,0,30,5\nRightTop=%s,30,0,40,5\nRight=%s,30,5,40,15\n' "${look%%:*}" $f $f $f $f
    printf 'RightBottom=%s,30,15,40,20\nBottom=%s,10,15,30,20\nLeftBottom=%s,0,15,10,20\nLeft=%s,0,5,10,15\nCenter=%s,10,5,30,15\n' $f $f $f $f $f
  done
} > "$tmp/buttons/plain/btn.ini"
main='[Main]\nopt_slidescount=1\nopt_scr_width=320\nopt_scr_height=240\nopt_synchpos1=2000\nopt_bstyle=1\nopt_bname=16777215\nPathToButtons=buttons\\\n'
text='object t:Text\n  Text=Hello\n  TextColor=0,0,255\n  object kp:keypoint\n    ScaleX=60\n    ScaleY=60\n    Position=0,-50\n  end\nend\n'
button='object b:Button\n  Theme=plain\n  Action=next\n  object bt:Text\n    Text=OK\n    object kp:keypoint\n    end\n  end\n  object kp:keypoint\n    ScaleX=40\n    ScaleY=40\n    Position=0,50\n  end\nend\n'
printf "$main[Slide1]\n" > "$tmp/empty.kel"
printf "$main[Slide1]\n$text$button" > "$tmp/objects.kel"
printf "$main[Slide1]\n$text" > "$tmp/text.kel"
for s in empty objects text; do
  "$bin/kelshow" render "$tmp/$s.kel" --at 500 -o "$tmp/$s.png" || fail "render $s: exit $?"
done
cmp -s "$tmp/empty.png" "$tmp/text.png" && fail "the text drew nothing"
cmp -s "$tmp/text.png" "$tmp/objects.png" && fail "the button drew nothing"
# A theme that is not there (and no "aqua"): the button has no face, and its text child
# only (it hangs on a button of no size: nothing).
sed 's/Theme=plain/Theme=gone/' "$tmp/objects.kel" > "$tmp/noface.kel"
"$bin/kelshow" render "$tmp/noface.kel" --at 500 -o "$tmp/noface.png" || fail "render without a theme: exit $?"
cmp -s "$tmp/noface.png" "$tmp/text.png" || fail "a button without a face still drew"
# Transitions: a band sweeping from the left over 400 ms from 1000 on (red slide to
# green), rendered inside it and as a run of frames.
pixel() { "$bin/kelshow" decode "$1" -o /dev/null --pixel "$2" 2>&1 | tail -1 | cut -d' ' -f2-4; }
sed 's/^bname=65280$/bname=65280\nPers_Effect=1\nEffect_Class=9\nEffect_Type=1\nEffectTime=400/' "$tmp/show.kel" > "$tmp/fx.kel"
"$bin/kelshow" render "$tmp/fx.kel" --at 1200 -o "$tmp/mid.png" || fail "render in a transition: exit $?"
[ "$(pixel "$tmp/mid.png" 100,120)" == "0 255 0" ] || fail "half-way: the left is not the new slide"
[ "$(pixel "$tmp/mid.png" 220,120)" == "255 0 0" ] || fail "half-way: the right is not the old slide"
"$bin/kelshow" render "$tmp/fx.kel" --from 1000 --to 1400 --fps 10 -o "$tmp/run_%05d.png" || fail "a run: exit $?"
[ "$(ls "$tmp"/run_*.png | wc -l)" -eq 5 ] || fail "a run of 400 ms at 10 fps is not 5 frames"
[ -f "$tmp/run_00004.png" ] || fail "a run's frames are not numbered from 0"
for f in 0 1 2 3; do
  g=$((f + 1))
  a=$(pixel "$tmp/run_0000$f.png" $((f * 80 + 40)),120)
  [ "$a" != "$(pixel "$tmp/run_0000$g.png" $((f * 80 + 40)),120)" ] || fail "frame $g did not move the band"
done
cmp -s "$tmp/run_00002.png" "$tmp/mid.png" || fail "a run's frame differs from the same time alone"
"$bin/kelshow" render "$tmp/fx.kel" --from 1000 --to 1400 -o "$tmp/run_%05d.png" 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "a run without --fps: exit $rc"
"$bin/kelshow" render "$tmp/fx.kel" --from 1400 --to 1000 --fps 10 -o "$tmp/run_%05d.png" 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "a run backwards: exit $rc"
"$bin/kelshow" render "$tmp/fx.kel" --from 0 --to 1000 --fps 10 -o "$tmp/run.png" 2>/dev/null; rc=$?
[ $rc -eq 2 ] || fail "a run without a frame number: exit $rc"
# A custom transition: an effect slide beside the show (blue background) in which slide B
# grows from half size and slide A fades out above it; a missing entry is a cross-fade.
mkdir -p "$tmp/custom"
sed 's/^opt_bname=255$/opt_bname=255\nopt_fx_custom_count=2\nopt_fx_custom0=fade.kel\nopt_fx_custom1=gone.kel/' "$tmp/show.kel" |
  sed 's/^bname=65280$/bname=65280\nPers_Effect=1\nEffect_Class=18\nEffect_Type=0\nEffectTime=400/' > "$tmp/custom/show.kel"
printf '[Main]\nopt_slidescount=1\nopt_scr_width=320\nopt_scr_height=240\nopt_synchpos1=1000\nopt_bstyle=1\nopt_bname=16711680\n[Slide1]\nobject b:Image\n  ReplaceWithEffectBuffer=2\n  object kp:keypoint\n    Time=0\n    ScaleX=50\n    ScaleY=50\n  end\n  object kp:keypoint\n    Time=1000\n  end\nend\nobject a:Image\n  ReplaceWithEffectBuffer=1\n  object kp:keypoint\n    Time=0\n  end\n  object kp:keypoint\n    Time=1000\n    Opacity=0\n  end\nend\n' > "$tmp/custom/fade.kel"
"$bin/kelshow" render "$tmp/custom/show.kel" --at 1200 -o "$tmp/custom.png" || fail "render a custom transition: exit $?"
[ "$(pixel "$tmp/custom.png" 160,120)" == "127 128 0" ] || fail "custom half-way: centre is not half A, half B: $(pixel "$tmp/custom.png" 160,120)"
[ "$(pixel "$tmp/custom.png" 10,10)" == "127 0 128" ] || fail "custom half-way: corner is not half A over the effect's blue"
sed 's/^Effect_Type=0$/Effect_Type=1/' "$tmp/custom/show.kel" > "$tmp/custom/gone.kel.show.kel"
"$bin/kelshow" render "$tmp/custom/gone.kel.show.kel" --at 1100 -o "$tmp/gone.png" || fail "render a missing custom transition: exit $?"
[ "$(pixel "$tmp/gone.png" 160,120)" == "191 64 0" ] || fail "a missing effect entry is not a cross-fade: $(pixel "$tmp/gone.png" 160,120)"
# A 4:3 show in a wider frame: a box half as large again as the slide stays inside the
# slide, and the bars beside it keep the hider colour (blue), in a still frame and in a
# cross-fade to a green slide alike.
printf '[Main]\nopt_slidescount=2\nopt_scr_width=320\nopt_scr_height=240\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_scr_hidercolor=16711680\n[Slide1]\nobject b:Box\n  Size=320,240\n  Color1=255,0,0\n  object kp:keypoint\n    ScaleX=150\n    ScaleY=150\n  end\nend\n[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\nPers_Effect=1\nEffect_Class=1\nEffect_Type=0\nEffectTime=400\n' > "$tmp/wide.kel"
"$bin/kelshow" render "$tmp/wide.kel" --at 500 --at 1200 --size 480x240 -o "$tmp/wide_%d.png" || fail "render letterboxed: exit $?"
for t in 500 1200; do
  for x in 0 79 400 479; do
    [ "$(pixel "$tmp/wide_$t.png" $x,120)" == "0 0 255" ] || fail "letterboxed at $t: the bar at x $x is $(pixel "$tmp/wide_$t.png" $x,120), not the hider colour"
  done
done
[ "$(pixel "$tmp/wide_500.png" 80,120)" == "255 0 0" ] || fail "letterboxed: the slide's edge is not the box"
[ "$(pixel "$tmp/wide_1200.png" 240,120)" == "128 127 0" ] || fail "letterboxed cross-fade: the middle is $(pixel "$tmp/wide_1200.png" 240,120)"
# What frames cost: a cross-fade between two still slides mixes their kept pictures in one
# pass, each pixel shaded once without reading what was there, after the frame that renders
# them.
sed 's/^Effect_Class=9$/Effect_Class=2/;s/^Effect_Type=1$/Effect_Type=0/' "$tmp/fx.kel" > "$tmp/fade.kel"
KEL_FRAME_STATS=1 "$bin/kelshow" render "$tmp/fade.kel" --from 900 --to 1300 --fps 10 -o "$tmp/fade_%05d.png" 2>"$tmp/fade.err" ||
  fail "render with frame statistics: exit $?"
grep -q '^stats: frame at 1000 ms: ' "$tmp/fade.err" || fail "no statistics of the transition's first frame: $(cat "$tmp/fade.err")"
for t in 1100 1200 1300; do
  grep -q "^stats: frame at $t ms: 1.000 fills, 2 triangles (0 blended)" "$tmp/fade.err" || fail "cross-fade at $t: $(grep "at $t ms" "$tmp/fade.err")"
done
grep -q '^stats: 5 frames drawn: fills mean ' "$tmp/fade.err" || fail "no summary: $(tail -1 "$tmp/fade.err")"
echo "render: all passed"
