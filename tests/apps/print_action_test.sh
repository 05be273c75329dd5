#!/usr/bin/env bash
# The print action in kelviewer under a virtual display: a click on a text whose action is
# "print" opens the print dialog, answered by the dialog script (the frame printed into a
# PDF file, and again after "Change Printer") and then through GTK itself, where a key
# pressed at the show window while the box is up is dropped when the box has gone (the
# show stays on its slide).
set -u
bin=$1
tests=$bin/../tests
tmp=$(mktemp -d)
fail() { echo "FAIL: $*"; [ -n "${out:-}" ] && [ -f "$out" ] && sed 's/^/  | /' "$out" | head -40; exit 1; }
for tool in Xvfb xdotool xwininfo; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/setup.sh --tests installs it)"
done
[ -x "$tests/kel_xprobe" ] || fail "the test helpers are not built"

display=:$((90 + RANDOM % 800))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
player=
trap 'kill $player $xvfb 2>/dev/null; [ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

probe=$tests/kel_xprobe
wait_colour() { # wait_colour X Y "R G B": the screen shows that colour there soon
  local got
  got=$("$probe" wait "$1" "$2" $3 8000) || fail "($1,$2) is '$got', expected '$3'"
}
start() { # start NAME: plays the show; waits for its window and the first second
  out=$tmp/$1.out
  "$bin/kelviewer" -filename "$tmp/show/Project.kel" >"$out" 2>&1 &
  player=$!
  for _ in $(seq 300); do
    xwininfo -name "KelViewer v5.6" 2>/dev/null | grep -q 'IsViewable' && break
    kill -0 $player 2>/dev/null || fail "$1: the player ended at the start"
    sleep 0.1
  done
  sleep 1.2 # pointer events of the first second are ignored
}
finish() { # finish NAME: Escape at the show window ends the show with status 0
  xdotool search --name "KelViewer v5.6" windowfocus --sync >/dev/null 2>&1
  xdotool key Escape
  for _ in $(seq 100); do kill -0 $player 2>/dev/null || break; sleep 0.1; done
  kill -0 $player 2>/dev/null && fail "$1: still running after Escape"
  wait $player; local rc=$?
  [ $rc -eq 0 ] || fail "$1: exit $rc"
  player=
}

# A red slide with a white text over its middle whose action is "print", then a green one.
mkdir "$tmp/show"
{ printf '[Main]\nopt_slidescount=2\nopt_scr_full=1\nopt_scr_width=800\nopt_scr_height=600\nopt_pausewheninactive=0\n'
  printf 'opt_synchpos1=60000\nopt_synchpos2=120000\nopt_bstyle=1\nopt_bname=255\nCanRestore=1\n[Slide1]\n'
  printf 'object p:Text\n  Text="PRINT"\n  TextColor=255,255,255\n  Action=print\n  object kp:keypoint\n    ScaleX=40\n    ScaleY=40\n  end\nend\n'
  printf '[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n'; } > "$tmp/show/Project.kel"
RED="255 0 0"

# ---- The dialog script answers: print, into a PDF file; then, on a second click, the
# printer set-up from the box and print again.
printf 'dialog press 1001\nprint %s\ndialog press 1000; press 1001\nprinter ok\nprint %s\n' "$tmp/frame.pdf" \
  "$tmp/again.pdf" > "$tmp/print.script"
export KEL_DIALOGS="script:$tmp/print.script"
start scripted
wait_colour 20 20 "$RED"
boxes() { grep -c '^kelviewer: dialog "Print"' "$out"; }
xdotool mousemove 400 300 click 1
for _ in $(seq 100); do [ "$(boxes)" -ge 1 ] && break; sleep 0.1; done
[ -s "$tmp/frame.pdf" ] || fail "the print action printed nothing"
grep -q 'dialog "Print" \[button 1001 "Print"\] \[button 1002 "Save"\] \[button 1000 "Change Printer"\] \[check "Only Main Image"\] -> 1' "$out" ||
  fail "the print dialog was not answered as expected"
grep -q 'print "Slideshow" 800x600 landscape -> ' "$out" || fail "the frame on screen was not printed"
[ "$(head -c 5 "$tmp/frame.pdf")" = "%PDF-" ] || fail "no PDF file"
# A click that comes while the first box is still closing is dropped with the input given
# during the box: then it is given again.
for _ in 1 2 3; do
  xdotool mousemove 400 300 click 1
  for _ in $(seq 100); do [ "$(boxes)" -ge 2 ] && break 2; sleep 0.1; done
done
[ "$(boxes)" = 2 ] || fail "the second click opened no print dialog"
grep -q 'printer set-up -> ok' "$out" || fail "the printer set-up was not asked from the box"
[ "$(grep -c 'print "Slideshow" 800x600 landscape -> ' "$out")" = 2 ] || fail "the second print did not happen"
[ "$(head -c 5 "$tmp/again.pdf" 2>/dev/null)" = "%PDF-" ] || fail "the second print wrote no PDF file"
wait_colour 20 20 "$RED"
finish scripted

# ---- Through GTK: the box comes up over the show; Right pressed at the show window meanwhile
# is dropped when Escape has closed the box, so the show stays on the red slide.
unset KEL_DIALOGS
export KEL_DIALOGS=stderr # error boxes on standard error; the print dialog is GTK's
start gtk
wait_colour 20 20 "$RED"
xdotool mousemove 400 300 click 1
box=$(timeout 20 xdotool search --sync --name '^Print$' | head -1)
[ -n "$box" ] || fail "the GTK print dialog did not come up"
show=$(xdotool search --name "KelViewer v5.6" | head -1)
xdotool windowfocus --sync "$show" 2>/dev/null
xdotool key Right
sleep 0.5
xdotool windowfocus --sync "$box" 2>/dev/null
xdotool key Escape
for _ in $(seq 50); do xdotool search --name '^Print$' >/dev/null 2>&1 || break; sleep 0.1; done
xdotool search --name '^Print$' >/dev/null 2>&1 && fail "Escape did not close the GTK print dialog"
sleep 1.5
got=$("$probe" pixel 20 20)
[ "$got" = "$RED" ] || fail "the key pressed during the box reached the show ($got)"
# Input after the box works as before.
xdotool search --name "KelViewer v5.6" windowfocus --sync >/dev/null 2>&1
xdotool key Right
wait_colour 20 20 "0 255 0"
finish gtk
echo "print action: all passed"
