#!/usr/bin/env bash
# kelviewer as the desktop's media player (MPRIS on a private session bus), driven with
# playerctl under a virtual display: what it shows of the show, next, previous, pause past
# the slide's end, play, volume, a second player beside the first, stop; and a player
# without any session bus plays as before.
set -u
bin=$(cd "$1" && pwd)
tests=$bin/../tests
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for tool in xvfb-run dbus-run-session playerctl; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/setup.sh --tests installs it)"
done
[ -x "$tests/kel_xprobe" ] || fail "the test helpers are not built"
export KEL_DIALOGS=stderr

# Three slides of 3 s, red, green, blue, in a 320 x 240 window centred on an 800 x 600 screen.
mkdir "$tmp/show"
printf '[Main]\nopt_slidescount=3\nopt_repeat=close\nopt_scr_full=0\nopt_withoutborder=1\nopt_scr_width=320\nopt_scr_height=240\nopt_pausewheninactive=0\nopt_exefn=C:\\Shows\\three.exe\nopt_scr_caption=Remote Show\nopt_synchpos1=3000\nopt_synchpos2=6000\nopt_synchpos3=9000\nopt_bstyle=1\nopt_bname=255\n[Slide1]\n[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n[Slide3]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=16711680\n' > "$tmp/show/Project.kel"

cat > "$tmp/inside.sh" <<'INSIDE'
set -u
bin=$1 tmp=$2 probe=$3
fail() { echo "FAIL: $*"; exit 1; }
pc() { playerctl -p kelviewer "$@" 2>&1; }
screen_is() { # screen_is "R G B" WHAT: the show's centre turns that colour within 5 s
  "$probe" wait 400 300 $1 5000 >/dev/null || fail "$2: the screen is $("$probe" pixel 400 300), not $1"
}
slide_is() { [ "$(pc metadata xesam:trackNumber)" = "$1" ] || fail "$2: slide $(pc metadata xesam:trackNumber), not $1"; }
status_is() { [ "$(pc status)" = "$1" ] || fail "$2: status $(pc status), not $1"; }
ms() { pc position | awk '{ printf "%d", $1 * 1000 }'; }

"$bin/kelviewer" "$tmp/show/Project.kel" >"$tmp/first.out" 2>&1 &
first=$!
for _ in $(seq 100); do playerctl -l 2>/dev/null | grep -qx kelviewer && break; sleep 0.1; done
playerctl -l 2>/dev/null | grep -qx kelviewer || fail "no player named kelviewer on the bus: $(playerctl -l 2>&1)"
screen_is "255 0 0" "the start"
status_is Playing "the start"
[ "$(pc metadata xesam:title)" = "Remote Show" ] || fail "title: $(pc metadata xesam:title)"
[ "$(pc metadata kelviewer:slideCount)" = 3 ] || fail "slide count: $(pc metadata kelviewer:slideCount)"
[ "$(pc metadata mpris:length)" = 9000000 ] || fail "length: $(pc metadata mpris:length)"
slide_is 1 "the start"

pc next >/dev/null
screen_is "0 255 0" "next"
slide_is 2 "next"
# Paused, the show stays on its slide past the slide's end (6 s).
pc pause >/dev/null
status_is Paused "pause"
at=$(ms)
sleep 3.5
status_is Paused "paused past the slide's end"
slide_is 2 "paused past the slide's end"
[ "$(ms)" = "$at" ] || fail "paused, the position moved from $at to $(ms) ms"
screen_is "0 255 0" "paused past the slide's end"
pc play >/dev/null
status_is Playing "play"
sleep 0.5
[ "$(ms)" -gt "$at" ] || fail "playing again, the position stays at $(ms) ms"
pc previous >/dev/null
screen_is "255 0 0" "previous"
slide_is 1 "previous"
pc position 7 >/dev/null
screen_is "0 0 255" "a position of 7 s"
slide_is 3 "a position of 7 s"
pc volume 0.25 >/dev/null
sleep 0.3
[ "$(pc volume)" = 0.250000 ] || fail "volume: $(pc volume)"

# A second player takes a name of its own.
"$bin/kelviewer" "$tmp/show/Project.kel" >"$tmp/second.out" 2>&1 &
second=$!
for _ in $(seq 100); do playerctl -l 2>/dev/null | grep -qx "kelviewer.instance$second" && break; sleep 0.1; done
playerctl -l 2>/dev/null | grep -qx "kelviewer.instance$second" || fail "the second player's name: $(playerctl -l 2>&1)"
playerctl -p "kelviewer.instance$second" stop

# Stop ends the show.
pc stop >/dev/null
for p in $first $second; do
  for _ in $(seq 100); do kill -0 $p 2>/dev/null || break; sleep 0.1; done
  kill -0 $p 2>/dev/null && { kill -KILL $p; fail "stop did not end the player $p"; }
  wait $p; rc=$?
  [ $rc -eq 0 ] || { cat "$tmp/first.out" "$tmp/second.out"; fail "the player ended with status $rc after stop"; }
done
echo ok
INSIDE
timeout 120 xvfb-run -a -s "-screen 0 800x600x24" dbus-run-session -- bash "$tmp/inside.sh" "$bin" "$tmp" "$tests/kel_xprobe" \
  >"$tmp/run.out" 2>&1
grep -q '^ok$' "$tmp/run.out" || { cat "$tmp/run.out"; fail "$(grep -m1 FAIL "$tmp/run.out" | sed 's/^FAIL: //')"; }

# No session bus at all: the show plays to its end, and the log says so once.
mkdir -m 700 "$tmp/runtime"
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$tmp/runtime" timeout 90 xvfb-run -a -s "-screen 0 800x600x24" \
  "$bin/kelviewer" -log "$tmp/show/Project.kel" >"$tmp/nobus.out" 2>&1; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/nobus.out"; fail "without a bus the show did not play to its end (exit $rc)"; }
[ "$(grep -c 'MPRIS: no session bus' "$tmp/nobus.out")" = 1 ] || fail "without a bus: $(grep MPRIS "$tmp/nobus.out")"
echo "viewer remote: all passed"
