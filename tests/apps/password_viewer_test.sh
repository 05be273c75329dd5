#!/usr/bin/env bash
# kelviewer asks for a protected show's password before it opens, under a virtual display:
# answered by the dialog script (wrong: the show does not open and the player ends; right:
# it plays), and typed into the GTK box with xdotool. Neither the password nor the typed
# text appears in the log or on standard error.
set -u
bin=$1
tmp=$(mktemp -d)
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v xvfb-run >/dev/null || fail "xvfb-run is missing (scripts/setup.sh --tests installs it)"
command -v xdotool >/dev/null || fail "xdotool is missing"

mkdir "$tmp/show"
printf '[Main]\nopt_slidescount=1\nopt_repeat=close\nopt_scr_full=0\nopt_scr_width=320\nopt_scr_height=240\nopt_pausewheninactive=0\nopt_synchpos1=1200\nopt_bstyle=1\nopt_bname=255\nopt_usepass=1\nopt_pass=Sesame42\nopt_lng_password_caption=Kennwort bitte\n[Slide1]\n' > "$tmp/show/Project.kel"

# run NAME SCRIPT-LINE: the player with the dialog script, logging to standard error.
run() {
  printf '%s\n' "$2" > "$tmp/$1.script"
  KEL_DIALOGS="script:$tmp/$1.script" KEL_CAPTURE="500=$tmp/$1.png" timeout 60 \
    xvfb-run -a -s "-screen 0 800x600x24" "$bin/kelviewer" -filename "$tmp/show/Project.kel" -log >"$tmp/$1.out" 2>&1
}
no_secret() { # no_secret FILE WORD...
  local f=$1; shift
  for w in "$@"; do grep -q -- "$w" "$f" && fail "$f holds '$w': $(cat "$f")"; done
  return 0
}

run wrong 'dialog edit 1 Sesame41; press 1'; rc=$?
[ $rc -eq 1 ] || { cat "$tmp/wrong.out"; fail "a wrong password: exit $rc, expected 1"; }
grep -q 'dialog "Kennwort bitte" \[static "Enter password:"\] \[edit password\] \[button 1 "OK" default\] \[button 2 "Cancel"\] -> 1' "$tmp/wrong.out" ||
  fail "the prompt was not shown as expected: $(cat "$tmp/wrong.out")"
[ -e "$tmp/wrong.png" ] && fail "a refused show was played"
no_secret "$tmp/wrong.out" Sesame

run cancel 'dialog edit 1 Sesame42; escape'; rc=$?
[ $rc -eq 1 ] || fail "Escape: exit $rc"
no_secret "$tmp/cancel.out" Sesame

run right 'dialog edit 1 Sesame42; press 1'; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/right.out"; fail "the right password: exit $rc"; }
[ "$("$bin/kelshow" decode "$tmp/right.png" --pixel 160,120)" = "160,120: 255 0 0 255" ] || fail "the show did not play"
no_secret "$tmp/right.out" Sesame

# The GTK box itself: typed with xdotool, Enter accepts; a second run ends with Escape.
cat > "$tmp/gtk.sh" <<'SCRIPT'
bin=$1; show=$2; typed=$3; key=$4
"$bin/kelviewer" -filename "$show" -log >"$5" 2>&1 &
pid=$!
win=$(timeout 20 xdotool search --sync --name 'Kennwort bitte' | head -1)
[ -n "$win" ] || { kill $pid; exit 90; }
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || xdotool windowfocus --sync "$win"
sleep 0.3
xdotool type --delay 20 "$typed"
xdotool key "$key"
wait $pid
SCRIPT
timeout 90 xvfb-run -a -s "-screen 0 800x600x24" bash "$tmp/gtk.sh" "$bin" "$tmp/show/Project.kel" Sesame42 Return "$tmp/gtk_right.out"; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/gtk_right.out"; fail "typed into the GTK box: exit $rc"; }
grep -q 'Password prompt: granted' "$tmp/gtk_right.out" || fail "the typed password did not open the show"
no_secret "$tmp/gtk_right.out" Sesame
timeout 90 xvfb-run -a -s "-screen 0 800x600x24" bash "$tmp/gtk.sh" "$bin" "$tmp/show/Project.kel" Sesame42 Escape "$tmp/gtk_escape.out"; rc=$?
[ $rc -eq 1 ] || { cat "$tmp/gtk_escape.out"; fail "Escape in the GTK box: exit $rc"; }
no_secret "$tmp/gtk_escape.out" Sesame

# Without a display for GTK the prompt cannot be shown: the show stays closed.
KEL_DIALOGS=stderr GDK_BACKEND=nonexistent timeout 60 xvfb-run -a -s "-screen 0 800x600x24" \
  "$bin/kelviewer" -filename "$tmp/show/Project.kel" >"$tmp/nogtk.out" 2>&1; rc=$?
[ $rc -eq 1 ] || { cat "$tmp/nogtk.out"; fail "no GTK: exit $rc, expected 1 (closed)"; }
echo "password: all passed"
