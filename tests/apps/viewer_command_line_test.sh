#!/usr/bin/env bash
# kelviewer's command line as a shell user types it: the show and the options in any order,
# relative paths from the current folder, and the file log in the user's state folder.
set -u
bin=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v xvfb-run >/dev/null || fail "xvfb-run is missing (scripts/setup.sh --tests installs it)"
export KEL_DIALOGS=stderr

# Two slides, red then green, 1 s each, in a small window; the show closes at its end.
mkdir -p "$tmp/work/show" "$tmp/prog"
printf '[Main]\nopt_slidescount=2\nopt_repeat=close\nopt_scr_full=0\nopt_withoutborder=1\nopt_scr_width=320\nopt_scr_height=240\nopt_pausewheninactive=0\nopt_exefn=C:\\Shows\\two.exe\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_bstyle=1\nopt_bname=255\n[Slide1]\n[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n' > "$tmp/work/show/Project.kel"
"$bin/kelshow" pack "$tmp/work/show" -o "$tmp/work/two.KlShow" >/dev/null || fail "pack"
"$bin/kelshow" pack "$tmp/work/show" -o "$tmp/prog/selfplay" --carrier "$bin/kelviewer" >/dev/null || fail "pack onto the player"
chmod +x "$tmp/prog/selfplay"

run() { # run NAME COMMAND...: from $tmp/work under a fresh virtual display; the exit status
  (cd "$tmp/work" && KEL_CAPTURE="1500=$tmp/$1.png" timeout 90 xvfb-run -a -s "-screen 0 800x600x24" "${@:2}" \
    >"$tmp/$1.out" 2>&1)
}
played() { # played NAME: the run ended with the show and drew its second slide
  local got
  got=$("$bin/kelshow" decode "$tmp/$1.png" --pixel 160,120 2>/dev/null)
  [ "$got" = "160,120: 0 255 0 255" ] || { cat "$tmp/$1.out"; fail "$1: the show did not play (centre '$got')"; }
}

# The show before, after and between the options; relative paths from the current folder.
while IFS='|' read -r name args; do
  # shellcheck disable=SC2086
  run "$name" "$bin/kelviewer" $args || { rc=$?; cat "$tmp/$name.out"; fail "$name: exit $rc"; }
  played "$name"
done <<'CASES'
show_first|two.KlShow -log
show_last|-log two.KlShow
show_between|-resize two.KlShow -slide 1
project|-filename show/Project.kel -log
container|-exename ./two.KlShow
bare_project|show/Project.kel
CASES
grep -q 'Program : ' "$tmp/show_first.out" || fail "-log after the show wrote no log"
grep -q 'Program : ' "$tmp/show_last.out" || fail "-log before the show wrote no log"

# -filelog: in $XDG_STATE_HOME/kelviewer, made private; never beside the program.
state=$tmp/state/deeper
XDG_STATE_HOME=$state run state "$tmp/prog/selfplay" -filelog || fail "filelog: exit $?"
played state
grep -q 'Program : ' "$state/kelviewer/kelviewer.log" || fail "no log in \$XDG_STATE_HOME/kelviewer"
[ "$(stat -c %a "$state/kelviewer")" = 700 ] || fail "the log's folder is not private: $(stat -c %a "$state/kelviewer")"
[ "$(stat -c %a "$state")" = 700 ] || fail "a missing state folder was not made private"
ls "$tmp/prog" | grep -qv '^selfplay$' && fail "the player wrote into its own folder: $(ls "$tmp/prog")"
# Without XDG_STATE_HOME: ~/.local/state/kelviewer.
mkdir "$tmp/home"
env -u XDG_STATE_HOME HOME="$tmp/home" bash -c "$(declare -f run); tmp=$tmp; run home $bin/kelviewer two.KlShow -filelog" ||
  fail "filelog at home: exit $?"
grep -q 'Program : ' "$tmp/home/.local/state/kelviewer/kelviewer.log" || fail "no log in ~/.local/state/kelviewer"
# -filelog=PATH, relative to the current folder; a log that cannot be written is said and
# the show plays all the same.
run nolog "$bin/kelviewer" -filelog=logs/mine.log two.KlShow || fail "filelog=PATH without its folder: exit $?"
played nolog
grep -q "cannot write the log $tmp/work/logs/mine.log" "$tmp/nolog.out" || fail "unwritable log: $(head -3 "$tmp/nolog.out")"
mkdir "$tmp/work/logs"
run named "$bin/kelviewer" -filelog=logs/mine.log two.KlShow || fail "filelog=PATH: exit $?"
grep -q 'Program : ' "$tmp/work/logs/mine.log" || fail "-filelog=PATH wrote no log"

# Two shows are an error before any window opens.
(cd "$tmp/work" && env -u DISPLAY "$bin/kelviewer" two.KlShow show/Project.kel >"$tmp/two.out" 2>&1); rc=$?
[ $rc -eq 1 ] || fail "two shows: exit $rc"
grep -q 'more than one show' "$tmp/two.out" || fail "two shows: $(cat "$tmp/two.out")"
echo "viewer command line: all passed"
