#!/usr/bin/env bash
# Under a virtual display with a window manager (openbox): a full-screen show gets the window
# manager's full-screen state and covers the monitor, keeps it while another window has the
# focus and after it comes back, and ends cleanly; a windowed show stays a window.
set -u
bin=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for tool in xvfb-run openbox xprop xwininfo xdotool; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/setup.sh --tests installs it)"
done

# A full-screen show of two 15 s slides, and a small framed window show.
mkdir "$tmp/full" "$tmp/win"
printf '[Main]\nopt_slidescount=2\nopt_repeat=close\nopt_scr_full=1\nopt_scr_width=640\nopt_scr_height=480\nopt_pausewheninactive=0\nopt_exefn=C:\\Shows\\full.exe\nopt_scr_caption=FullShow\nopt_synchpos1=15000\nopt_synchpos2=30000\nopt_bstyle=1\nopt_bname=255\n[Slide1]\n[Slide2]\n' > "$tmp/full/Project.kel"
printf '[Main]\nopt_slidescount=1\nopt_repeat=close\nopt_scr_full=0\nopt_withoutborder=0\nopt_scr_width=320\nopt_scr_height=240\nopt_pausewheninactive=0\nopt_exefn=C:\\Shows\\win.exe\nopt_scr_caption=WindowShow\nopt_synchpos1=15000\nopt_bstyle=1\nopt_bname=65280\n[Slide1]\n' > "$tmp/win/Project.kel"

cat > "$tmp/inside.sh" <<'INSIDE'
set -u
bin=$1 tmp=$2
fail() { echo "FAIL: $*"; exit 1; }
openbox >"$tmp/openbox.out" 2>&1 &
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
window_of() { # window_of NAME: the show window with that caption, once it is mapped
  timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}
state() { xprop -id "$1" _NET_WM_STATE; }
geometry() { # geometry WINDOW: "X Y W H" as the screen sees it
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
full_screen() { # full_screen WINDOW WHEN
  # The window manager sets the state a moment after the window maps (longer when a
  # sanitizer build runs beside other tests): wait for it, then check the rest.
  for _ in $(seq 100); do
    state "$1" | grep -q _NET_WM_STATE_FULLSCREEN && [ "$(geometry "$1")" = "0 0 800 600" ] && break
    sleep 0.1
  done
  sleep 0.5
  state "$1" | grep -q _NET_WM_STATE_FULLSCREEN || fail "$2: no full-screen state: $(state "$1")"
  state "$1" | grep -q _NET_WM_STATE_HIDDEN && fail "$2: the window was minimised"
  [ "$(geometry "$1")" = "0 0 800 600" ] || fail "$2: the window does not cover the monitor: $(geometry "$1")"
}

KEL_DIALOGS=stderr "$bin/kelviewer" -filename "$tmp/full/Project.kel" >"$tmp/full.out" 2>&1 &
full=$!
w=$(window_of FullShow) && [ -n "$w" ] || fail "the full-screen show opened no window"
full_screen "$w" "at the start"

# Another window takes the focus, then the show gets it back.
KEL_DIALOGS=stderr "$bin/kelviewer" -filename "$tmp/win/Project.kel" >"$tmp/win.out" 2>&1 &
other=$!
o=$(window_of WindowShow) && [ -n "$o" ] || fail "the windowed show opened no window"
sleep 0.5
[ "$(xdotool getactivewindow)" = "$o" ] || fail "the windowed show did not take the focus"
full_screen "$w" "while another window has the focus"
state "$o" | grep -q _NET_WM_STATE_FULLSCREEN && fail "the windowed show is full screen"
read -r _ _ ow oh <<<"$(geometry "$o")"
[ "$ow $oh" = "320 240" ] || fail "the windowed show is $ow x $oh, not 320 x 240"
kill -TERM $other; wait $other
xdotool windowactivate --sync "$w" 2>/dev/null
full_screen "$w" "with the focus back"

# Escape ends the show: the window goes away and the player ends well.
xdotool key --window "$w" Escape
for _ in $(seq 100); do kill -0 $full 2>/dev/null || break; sleep 0.1; done
kill -0 $full 2>/dev/null && { kill -KILL $full; fail "Escape did not end the full-screen show"; }
wait $full; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/full.out"; fail "the full-screen show ended with status $rc"; }
echo ok
INSIDE
timeout 120 xvfb-run -a -s "-screen 0 800x600x24" bash "$tmp/inside.sh" "$bin" "$tmp" >"$tmp/run.out" 2>&1
grep -q '^ok$' "$tmp/run.out" || { cat "$tmp/run.out"; fail "$(grep -m1 FAIL "$tmp/run.out" | sed "s/^FAIL: //")"; }
echo "viewer full screen: all passed"
