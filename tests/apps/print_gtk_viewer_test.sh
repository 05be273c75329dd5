#!/usr/bin/env bash
# The print box and GTK's own print dialogs under a virtual display with a window manager
# (openbox), driven with xdotool: printing into a file twice through GTK's print dialog,
# once after "Change Printer" chose the file printer, once more past GTK's question about
# replacing the file, and a cancelled print in between. Each print ends and the player
# stays usable. The box is a transient of the show window and GTK's dialogs are transients
# of the box, none of them kept above every window; the show waits while the box is open
# and plays on after it; the show window is drawn again when a dialog over it goes away.
# Skipped (77) without openbox.
set -u
bin=$1
tests=$bin/../tests
command -v openbox >/dev/null || { echo "SKIP: openbox is missing (scripts/setup.sh --tests installs it)"; exit 77; }
tmp=$(mktemp -d)
out=$tmp/player.out
fail() {
  echo "FAIL: $*"
  [ -f "$out" ] && grep -v '^PreloadEx\|^\.\.\.\|^>>>' "$out" | sed 's/^/  | /' | tail -30
  exit 1
}
for tool in Xvfb xdotool xprop xwininfo; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/setup.sh --tests installs it)"
done
[ -x "$tests/kel_xprobe" ] || fail "the test helpers are not built"
probe=$tests/kel_xprobe
# poll TRIES WHAT COMMAND...: runs COMMAND every 0.1 s until it succeeds; after TRIES times,
# or once the player has ended, fails with WHAT.
poll() {
  local tries=$1 what=$2 _
  shift 2
  for _ in $(seq "$tries"); do
    "$@" && return 0
    [ -z "${player:-}" ] || kill -0 "$player" 2>/dev/null || fail "$what (the player ended)"
    sleep 0.1
  done
  fail "$what"
}

# The display: Xvfb picks a free number itself and writes it down.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset >/dev/null 2>&1 3>"$tmp/display" &
xvfb=$!
wm= player= exiting=
trap 'kill $player $exiting $wm $xvfb 2>/dev/null; [ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
poll 200 "Xvfb did not start" grep -q '^[0-9]' "$tmp/display"
export DISPLAY=:$(head -1 "$tmp/display")
# Nothing of the user's: GTK's settings, its default folders and openbox's configuration.
mkdir -p "$tmp/home" "$tmp/config" "$tmp/out"
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config
openbox >"$tmp/openbox.out" 2>&1 &
wm=$!
wm_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
poll 100 "openbox did not start" wm_runs

# A full-screen show: a red slide of 10 s with a white text over its middle whose action is
# "print", then a green one.
slide1=10
mkdir "$tmp/show"
{ printf '[Main]\nopt_slidescount=2\nopt_scr_full=1\nopt_scr_width=800\nopt_scr_height=600\nopt_pausewheninactive=0\n'
  printf 'opt_synchpos1=%d\nopt_synchpos2=120000\nopt_bstyle=1\nopt_bname=255\nCanRestore=1\n[Slide1]\n' $((slide1 * 1000))
  printf 'object p:Text\n  Text="PRINT"\n  TextColor=255,255,255\n  Action=print\n  object kp:keypoint\n    ScaleX=40\n    ScaleY=40\n  end\nend\n'
  printf '[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n'; } > "$tmp/show/Project.kel"
RED="255 0 0" GREEN="0 255 0"

# ---- helpers (window ids in xprop's hexadecimal)
hex() { printf '0x%x' "$1"; }
clients() { xprop -root _NET_CLIENT_LIST | sed 's/.*# //; s/,/ /g'; }
owner_of() { xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*# //p'; }
viewable() { xwininfo "$@" 2>/dev/null | grep -q IsViewable; } # viewable -id ID | -name NAME
hidden() { ! viewable "$@"; }
transient_shown() { # transient_shown PARENT: a window kept over PARENT is up, in $found
  local c
  for c in $(clients); do
    [ "$(owner_of "$c")" = "$1" ] && viewable -id "$c" && found=$c && return 0
  done
  return 1
}
# wait_transient PARENT WHAT: the window kept over PARENT (20 s at most), in $found.
wait_transient() { poll 200 "$2 did not come up over $1" transient_shown "$1"; }
wait_gone() { poll 200 "$2 is still up" hidden -id "$1"; } # wait_gone ID WHAT
# not_above ID WHAT: the window manager does not keep it above every window.
not_above() { xprop -id "$1" _NET_WM_STATE | grep -q ABOVE && fail "$2 is kept above every window"; return 0; }
origin() { xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'; }
wait_colour() { # wait_colour X Y "R G B" WHAT
  local got
  got=$("$probe" wait "$1" "$2" $3 10000) || fail "$4: ($1,$2) is '$got', expected '$3'"
}
covered() { [ "$("$probe" pixel "$1" "$2")" != "$RED" ]; }
# wait_covered X Y WHAT: something else than the red slide is seen there.
wait_covered() { poll 100 "$3 does not cover ($1,$2)" covered "$1" "$2"; }
printed() { [ "$(grep -c "^Print: $1" "$out")" -ge "$2" ]; }
# wait_prints done|"not done" N: the N-th such print has ended.
wait_prints() { poll 300 "print $2 did not end ($1)" printed "$1" "$2"; }
# A click on the text, once the box shows: a click that comes while the last box is still
# closing is dropped with the input given during the box, so it is given again.
click_for_box() {
  local _
  xdotool mousemove 400 300 click 1
  for _ in $(seq 25); do transient_shown "$show" && return 0; sleep 0.1; done
  return 1
}
# open_box: a click on the text opens the print box over the show window.
open_box() {
  poll 4 "the print box did not come up over the show window" click_for_box
  box=$found
  not_above "$box" "the print box"
  local x y
  read -r x y < <(origin "$box")
  # It is seen: the box is drawn over the full-screen show.
  wait_covered $((x + 140)) $((y + 43)) "the print box (over the full-screen show)"
  printX=$((x + 74)) printY=$((y + 24))   # its Print button
  changeX=$((x + 74)) changeY=$((y + 61)) # its Change Printer button
}
# gtk_print KEYS...: Print in the box; GTK's print dialog comes up over the box and takes KEYS.
gtk_print() {
  xdotool mousemove $printX $printY click 1
  wait_transient "$box" "GTK's print dialog"
  dialog=$found
  not_above "$dialog" "GTK's print dialog"
  timeout 5 xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
  xdotool key "$@"
}

cd "$tmp/out" || fail "no output folder" # GTK's file printer writes output.pdf here
KEL_DIALOGS=stderr "$bin/kelviewer" -filename "$tmp/show/Project.kel" -log >"$out" 2>&1 &
player=$!
poll 300 "the show window did not come up" viewable -name "KelViewer v5.6"
show=$(hex "$(xdotool search --name 'KelViewer v5.6' | head -1)")
wait_colour 2 2 "$RED" "the first slide"
started=$(date +%s) # the show plays by now
sleep 1.2 # pointer events of the first second are ignored

# ---- 1: printed into a file through GTK's print dialog: the file printer chosen there.
open_box
gtk_print Down Return
wait_prints done 1
wait_gone "$box" "the print box after a print"
[ "$(head -c 5 output.pdf 2>/dev/null)" = "%PDF-" ] || fail "the first print wrote no PDF file"
mv output.pdf first.pdf

# ---- 2: "Change Printer" chooses the file printer; the box stays and the show window is
# drawn again where the printer dialog was. Print then goes through GTK's print dialog
# (a file printer cannot be printed on without it); cancelled there, nothing is printed.
open_box
xdotool mousemove $changeX $changeY click 1
wait_transient "$box" "the printer set-up"
setup=$found
[ "$(xprop -id "$setup" WM_NAME | sed 's/.*= //')" = '"Change Printer"' ] || fail "the printer set-up's title"
not_above "$setup" "the printer set-up"
wait_covered 150 150 "the printer set-up"
timeout 5 xdotool windowactivate --sync "$setup" >/dev/null 2>&1
xdotool key Return
wait_gone "$setup" "the printer set-up"
grep -q '^Printer chosen: Print to File (printing goes through the print dialog)' "$out" || fail "no printer chosen"
wait_colour 150 150 "$RED" "the show window after the printer set-up"
xwininfo -id "$box" | grep -q IsViewable || fail "the print box closed after Change Printer"
gtk_print Escape
wait_prints "not done" 1
wait_gone "$box" "the print box after a cancelled print"
[ -e output.pdf ] && fail "a cancelled print wrote a file"

# ---- 3: the second file, through GTK's print dialog, which starts from the choice made.
open_box
gtk_print Return
wait_prints done 2
wait_gone "$box" "the print box after the second print"
[ "$(head -c 5 output.pdf 2>/dev/null)" = "%PDF-" ] || fail "the second print wrote no PDF file"
ls "$tmp"/out/*.pdf | wc -l | grep -qx 2 || fail "two PDF files expected: $(ls "$tmp/out")"

# ---- 4: once more: GTK asks over its print dialog whether to replace output.pdf.
touch -d '2000-01-01' output.pdf
open_box
# The show stands still while the box is up: past its first slide's end (counted from its
# first frame), still on it.
while [ $(($(date +%s) - started)) -le $((slide1 + 1)) ]; do sleep 0.2; done
[ "$("$probe" pixel 2 2)" = "$RED" ] || fail "the show played on behind the print box"
gtk_print Return
wait_transient "$dialog" "GTK's question about replacing the file"
question=$found
not_above "$question" "GTK's question"
timeout 5 xdotool windowactivate --sync "$question" >/dev/null 2>&1
xdotool key Return
wait_prints done 3
[ -n "$(find output.pdf -newermt '2001-01-01')" ] || fail "the replaced file was not written again"
wait_gone "$box" "the print box after the third print"

# ---- The show plays on, takes keys and ends cleanly.
"$probe" wait 2 2 $GREEN $((slide1 * 1000 + 5000)) >/dev/null || fail "the show did not play on after the box"
timeout 5 xdotool windowactivate --sync "$(xdotool search --name 'KelViewer v5.6' | head -1)" >/dev/null 2>&1
xdotool key Left
wait_colour 2 2 "$RED" "Left after the prints"
xdotool key Escape
exiting=$player player= # its end is no failure now
ended() { ! kill -0 "$exiting" 2>/dev/null; }
poll 100 "still running after Escape" ended
wait $exiting; rc=$?
exiting=
[ $rc -eq 0 ] || fail "exit $rc"
echo "print through GTK: all passed"
