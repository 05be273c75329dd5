#!/usr/bin/env bash
# kelviewer ends on a termination request in every state: while playing, while a message
# box is open (the box goes with it), on SIGINT and SIGHUP too, with the shell's status
# 128 + signal and no process of it left behind.
set -u
bin=$1
tmp=$(mktemp -d)
fail() { echo "FAIL: $*"; exit 1; }
command -v xvfb-run >/dev/null || fail "xvfb-run is missing (scripts/setup.sh --tests installs it)"
command -v xwininfo >/dev/null || fail "xwininfo is missing (scripts/setup.sh --tests installs it)"

# One virtual display for the whole script; the player's windows are looked for on it.
# The server picks a free display itself: a number of our own choosing may already be
# another test's (xvfb-run's), whose server we would then talk to.
Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp >"$tmp/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$tmp/display")
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

# A long show that keeps playing (one slide, 60 s).
mkdir "$tmp/show"
printf '[Main]\nopt_slidescount=1\nopt_scr_full=0\nopt_withoutborder=1\nopt_scr_width=320\nopt_scr_height=240\nopt_pausewheninactive=0\nopt_exefn=C:\\Shows\\long.exe\nopt_synchpos1=60000\nopt_bstyle=1\nopt_bname=255\n[Slide1]\n' > "$tmp/show/Project.kel"
"$bin/kelshow" pack "$tmp/show" -o "$tmp/long.KlShow" >/dev/null 2>&1 || fail "pack"
printf 'no show in here' > "$tmp/noshow.KlShow"
# The same show with a startup window: the player waits for a child copy of itself.
mkdir "$tmp/startup"
sed 's/^\[Main\]$/[Main]\nstw_show=1/' "$tmp/show/Project.kel" > "$tmp/startup/Project.kel"
grep -q '^stw_show=1' "$tmp/startup/Project.kel" || fail "the test's own show text"
"$bin/kelshow" pack "$tmp/startup" -o "$tmp/startup.KlShow" >/dev/null 2>&1 || fail "pack (startup)"

copies() { pgrep -f -- "$1" | grep -v "^$$\$" || true; }
shown() { xwininfo -name "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
wait_window() { # wait_window NAME: true once a window of that name is on screen (a sanitizer
  # build starting beside the heaviest tests of a parallel run has taken over 30 s)
  for _ in $(seq 600); do shown "$1" && return 0; sleep 0.1; done
  return 1
}
ends_within() { # ends_within PID SECONDS: true when the process is gone in time
  for _ in $(seq $(($2 * 10))); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# case NAME SIGNAL WINDOW-TITLE SHOW [KEL_DIALOGS]
run_case() {
  local name=$1 sig=$2 title=$3 show=$4 dialogs=${5:-}
  KEL_DIALOGS=$dialogs "$bin/kelviewer" "$show" >"$tmp/$name.out" 2>&1 &
  local pid=$!
  wait_window "$title" || { kill -9 $pid; cat "$tmp/$name.out"; fail "$name: no window '$title'"; }
  sleep 0.5
  kill -"$sig" $pid
  ends_within $pid 5 || { kill -9 $pid; fail "$name: still running 5 s after SIG$sig"; }
  wait $pid; local rc=$?
  local want=$((128 + $(kill -l "$sig")))
  [ $rc -eq $want ] || { cat "$tmp/$name.out"; fail "$name: exit $rc, expected $want"; }
  [ -z "$(copies "$show")" ] || fail "$name: left behind: $(ps -o pid,args -p "$(copies "$show" | tr '\n' ',' | sed 's/,$//')")"
  shown "$title" && fail "$name: the window '$title' outlived the player"
  return 0
}

run_case playing TERM "KelViewer v5.6" "$tmp/long.KlShow"
run_case interrupt INT "KelViewer v5.6" "$tmp/long.KlShow"
run_case hangup HUP "KelViewer v5.6" "$tmp/long.KlShow"
# The startup window (a child copy of the player) is open when the request comes.
run_case startup TERM "KelViewer v5.6" "$tmp/startup.KlShow"
# A container that holds no show: the error box is open when the request comes.
run_case box TERM "Slideshow Error" "$tmp/noshow.KlShow"

echo "viewer signals: all passed"
