#!/usr/bin/env bash
# kelviewer answers keys, clicks and the wheel under a virtual display, driven by xdotool
# and checked by the colours on screen: slides by arrow keys, Home/End and the wheel, Space
# pauses, a text with an action goes to its slide (a press moved off first does nothing),
# the navigation bars show on a move, hide again and act; launches (with -allowrun) reach a
# stub program first on PATH with exactly their arguments, and refused ones never start it.
set -u
bin=$1
tests=$bin/../tests
tmp=$(mktemp -d)
fail() { echo "FAIL: $*"; [ -n "${out:-}" ] && [ -f "$out" ] && sed 's/^/  | /' "$out" | head -40; exit 1; }
for tool in Xvfb xdotool xwininfo; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/setup.sh --tests installs it)"
done
[ -x "$tests/kel_xprobe" ] && [ -x "$tests/kel_make_nav_skin" ] && [ -x "$tests/kel_record_args" ] ||
  fail "the test helpers are not built"
export KEL_DIALOGS=stderr

# The server picks a free display itself: a number of our own choosing may already be
# another test's (xvfb-run's), whose server we would then talk to.
Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp -noreset >"$tmp/display" 2>/dev/null &
xvfb=$!
player=
trap 'kill $player $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$tmp/display")
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

probe=$tests/kel_xprobe
# wait_colour X Y "R G B" [MS]: the screen shows that colour there within the time.
wait_colour() {
  local got
  got=$("$probe" wait "$1" "$2" $3 "${4:-8000}") || fail "($1,$2) is '$got', expected '$3'"
}
# stays_colour X Y "R G B" MS: still that colour after the time.
stays_colour() {
  sleep "$(awk "BEGIN { print $4 / 1000 }")"
  local got
  got=$("$probe" pixel "$1" "$2")
  [ "$got" = "$3" ] || fail "($1,$2) became '$got', expected it to stay '$3'"
}
start() { # start NAME PROJECT [SWITCH...]: plays a project text; waits for its first frame
  out=$tmp/$1.out
  "$bin/kelviewer" -filename "$2" "${@:3}" >"$out" 2>&1 &
  player=$!
  for _ in $(seq 300); do
    xwininfo -name "KelViewer v5.6" 2>/dev/null | grep -q 'IsViewable' && break
    kill -0 $player 2>/dev/null || fail "$1: the player ended at the start"
    sleep 0.1
  done
  sleep 1.2 # pointer events of the first second are ignored
}
finish() { # finish NAME: Escape ends the show with status 0
  xdotool key Escape
  for _ in $(seq 100); do kill -0 $player 2>/dev/null || break; sleep 0.1; done
  kill -0 $player 2>/dev/null && fail "$1: still running after Escape"
  wait $player; local rc=$?
  [ $rc -eq 0 ] || fail "$1: exit $rc"
  player=
}

RED="255 0 0"; GREEN="0 255 0"; BLUE="0 0 255"; YELLOW="255 255 0"
main='opt_scr_full=1\nopt_scr_width=800\nopt_scr_height=600\nopt_pausewheninactive=0\nopt_exefn=C:\\Shows\\t.exe\nopt_bstyle=1\nopt_bname=255\n'
slides='[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n[Slide3]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=16711680\n[Slide4]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65535\n'
text() { # text NAME ACTION: a white text over the middle of the slide with an action
  printf 'object %s:Text\n  Text="GO"\n  TextColor=255,255,255\n  Action=%s\n  object kp:keypoint\n    ScaleX=40\n    ScaleY=40\n  end\nend\n' "$1" "$2"
}

# ---- Keys, wheel and a text's action: four slides of a minute, red, green, blue, yellow.
mkdir "$tmp/keys"
{ printf "[Main]\nopt_slidescount=4\n$main"'opt_synchpos1=60000\nopt_synchpos2=120000\nopt_synchpos3=180000\nopt_synchpos4=240000\n'
  printf '[Slide1]\n'; text go 'gotoslide(3)'; printf "$slides"; } > "$tmp/keys/Project.kel"
start keys "$tmp/keys/Project.kel"
wait_colour 20 20 "$RED"
xdotool key Right;  wait_colour 20 20 "$GREEN"
xdotool key End;    wait_colour 20 20 "$YELLOW"
xdotool key Left;   wait_colour 20 20 "$BLUE"
xdotool key Page_Up; wait_colour 20 20 "$GREEN"
xdotool key Home;   wait_colour 20 20 "$RED"
xdotool mousemove 20 20 click 5 # the wheel towards the user: 700 ms on, the same slide
stays_colour 20 20 "$RED" 1000
xdotool keydown ctrl click 5 keyup ctrl; wait_colour 20 20 "$GREEN" # with Ctrl: the next slide
xdotool keydown ctrl click 4 keyup ctrl; wait_colour 20 20 "$RED"
# A press on the text moved off before the release does nothing; a click goes to slide 3.
xdotool mousemove 400 300 mousedown 1 mousemove 10 10 mouseup 1
stays_colour 20 20 "$RED" 1000
xdotool mousemove 400 300 click 1; wait_colour 20 20 "$BLUE"
finish keys

# ---- Space pauses: red for 4 s, then green.
mkdir "$tmp/pause"
printf "[Main]\nopt_slidescount=2\n$main"'opt_synchpos1=4000\nopt_synchpos2=60000\n[Slide1]\n'"$slides" > "$tmp/pause/Project.kel"
start pause "$tmp/pause/Project.kel"
xdotool key space
stays_colour 20 20 "$RED" 4500
xdotool key space; wait_colour 20 20 "$GREEN" 4000
finish pause

# ---- The classic bar: hidden at the start, shown by a move, hidden again after a second
# of rest; its forward button moves on.
"$tests/kel_make_nav_skin" "$tmp/bar" || fail "skins"
bar='opt_fcp=1\nopt_nav_showbg=1\nopt_cp=Bottom\nopt_nav_viewscale=10\nopt_newnavbuttons_count=3\nopt_newnavbutton1=home\nopt_newnavbutton2=pause\nopt_newnavbutton3=forward\nopt_hidenavbar=1\nopt_nav_hideonstartup=1\nopt_nav_hideinterval=1\nopt_nav_fadein=0\nopt_nav_hidefadeout=0\n'
printf "[Main]\nopt_slidescount=3\n$main${bar}opt_nav_inifile=classic\\\\classic.ini\n"'opt_synchpos1=60000\nopt_synchpos2=120000\nopt_synchpos3=180000\n[Slide1]\n'"$slides" > "$tmp/bar/Project.kel"
start classic "$tmp/bar/Project.kel"
# The bar: 60 pixels high at the bottom centre, 199 wide (its 96 × 29 picture scaled).
CELL="16 32 48"
stays_colour 305 545 "$RED" 200
xdotool mousemove 100 100 mousemove 120 110
wait_colour 305 545 "$CELL" 3000
wait_colour 305 545 "$RED" 4000 # after a second of rest
xdotool mousemove 443 570 # onto the forward button: the bar shows again
wait_colour 305 545 "$CELL" 3000
xdotool click 1; wait_colour 20 20 "$GREEN"
finish classic

# ---- The video-style bar: a click on the time track seeks (the show pauses while the
# thumb is held and plays on after); the exit button ends the show.
printf "[Main]\nopt_slidescount=3\n$main"'opt_fcp=1\nopt_nav_inifile=video/video.ini\nopt_nav_usevideoscale=1\nopt_nav_viewscale=6.6667\nopt_synchpos1=10000\nopt_synchpos2=20000\nopt_synchpos3=30000\n[Slide1]\n'"$slides" > "$tmp/bar/Video.kel"
start video "$tmp/bar/Video.kel"
wait_colour 20 100 "$RED"
# The track runs from x = 42 to 572 at the bottom (y 560–600): x = 400 is 20 365 ms.
xdotool mousemove 400 580 click 1; wait_colour 20 100 "$BLUE"
xdotool mousemove 780 20 click 1
for _ in $(seq 100); do kill -0 $player 2>/dev/null || break; sleep 0.1; done
kill -0 $player 2>/dev/null && fail "video: the exit button did not end the show"
wait $player; rc=$?; player=
[ $rc -eq 0 ] || fail "video: exit $rc"

# ---- Launches: a stub program first on PATH records its name, folder and arguments.
mkdir "$tmp/stubs" "$tmp/launch"
cp "$tests/kel_record_args" "$tmp/stubs/recorder"
cp "$tests/kel_record_args" "$tmp/stubs/xdg-open"
export KEL_RECORD_FILE="$tmp/calls.txt"
{ printf "[Main]\nopt_slidescount=4\n$main"'opt_synchpos1=60000\nopt_synchpos2=120000\nopt_synchpos3=122000\nopt_synchpos4=240000\n'
  printf '[Slide1]\n'; text run 'runapp("recorder "two words" $HOME;x|y")'
  printf '[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n'; text refused 'runapp("recorder one, bash -c recorder")'
  printf '[Slide3]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=16711680\n'; text web 'openwebsite("example.com/a,b")'
  printf '[Slide4]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65535\nPers_RunApp=1\nRunAppFN=recorder automatic\n'
} > "$tmp/launch/Project.kel"
PATH="$tmp/stubs:$PATH" start launch "$tmp/launch/Project.kel" -allowrun
xdotool mousemove 400 300 click 1
for _ in $(seq 50); do [ -s "$tmp/calls.txt" ] && break; sleep 0.1; done
xdotool key Right; wait_colour 20 20 "$GREEN"
xdotool mousemove 400 300 click 1
for _ in $(seq 50); do grep -q 'prohibited' "$out" && break; sleep 0.1; done
grep -q 'Command line contains prohibited command and will not be performed.' "$out" || fail "no message for the refused command"
xdotool key Right; wait_colour 20 20 "$BLUE"
xdotool mousemove 400 300 click 1
wait_colour 20 20 "$YELLOW" 5000 # two seconds on, the next slide's own program starts 1 ms in
for _ in $(seq 50); do grep -q automatic "$tmp/calls.txt" 2>/dev/null && break; sleep 0.1; done
finish launch
cwd=$(pwd)
expected=$(printf 'recorder %s\n[two words]\n[$HOME;x|y]\nxdg-open %s\n[http://example.com/a,b]\nrecorder %s\n[automatic]' "$cwd" "$cwd" "$cwd")
[ "$(cat "$tmp/calls.txt")" = "$expected" ] || { out=; fail "the stub received:
$(cat "$tmp/calls.txt")
expected:
$expected"; }
echo "viewer input: all passed"
