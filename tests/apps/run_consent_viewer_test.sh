#!/usr/bin/env bash
# kelviewer asks before a show starts a program, under a virtual display with the dialog
# script answering: a stub program first on PATH records every start. "run yes" starts it
# once with exactly its arguments; "run no" and no answer start nothing; -norun refuses
# without asking, -allowrun starts without asking; "run always" is remembered for that
# show until the show changes; where nobody can be asked nothing starts. Programs that run
# what they are given, a "#!" script and a renamed copy of a shell are refused even with
# "run yes" and -allowrun. A mail link loses its attachments and opens without asking.
set -u
bin=$1
tests=$bin/../tests
tmp=$(mktemp -d)
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v xvfb-run >/dev/null || fail "xvfb-run is missing (scripts/setup.sh --tests installs it)"
[ -x "$tests/kel_record_args" ] || fail "the stub program is not built"

# The stubs: one real program under every name a show may ask for (a script would be
# refused for being one). Each start appends its name, folder and arguments to calls.txt.
mkdir "$tmp/stubs" "$tmp/config"
tools="ld-linux-x86-64.so.2 ld.so env nohup timeout nice ionice chrt taskset stdbuf setsid setarch prlimit
choom logsave unshare nsenter chroot flock xargs strace ltrace gdb valgrind script watch ssh ssh-agent xvfb-run
systemd-run at batch xterm gnome-terminal konsole x-terminal-emulator tar vim vi ex"
for name in recorder xdg-open $tools; do cp "$tests/kel_record_args" "$tmp/stubs/$name"; done
export KEL_RECORD_FILE="$tmp/calls.txt" XDG_CONFIG_HOME="$tmp/config"
stubbed="$tmp/stubs:$PATH" # the player's search path (the test's own keeps the real tools)

# show DIR [SLIDE-PROGRAM...]: a project text of short slides, each after the first
# starting its program 1 ms in; the show closes at its end.
show() {
  local dir=$1; shift
  mkdir -p "$dir"
  local n=$(( $# + 1 )) i
  { printf '[Main]\nopt_slidescount=%d\nopt_repeat=close\nopt_scr_full=0\nopt_scr_width=320\nopt_scr_height=240\n' $n
    printf 'opt_pausewheninactive=0\nopt_exefn=C:\\Shows\\t.exe\nopt_bstyle=1\nopt_bname=255\n'
    for ((i = 1; i <= n; i++)); do printf 'opt_synchpos%d=%d\n' $i $(( 800 + (i - 1) * 250 )); done
    printf '[Slide1]\n'
    i=2
    for program in "$@"; do printf '[Slide%d]\nUsePersonal=1\nPers_RunApp=1\nRunAppFN=%s\n' $i "$program"; i=$((i + 1)); done
  } > "$dir/Project.kel"
}
# run NAME SHOWDIR SCRIPT [SWITCH...]: plays the show with the dialog script (one answer a
# line); its output in NAME.out.
run() {
  local name=$1 dir=$2 script=$3; shift 3
  printf '%s' "$script" > "$tmp/$name.script"
  KEL_DIALOGS="script:$tmp/$name.script" timeout 90 xvfb-run -a -s "-screen 0 800x600x24" \
    env PATH="$stubbed" "$bin/kelviewer" -filename "$dir/Project.kel" -log "$@" >"$tmp/$name.out" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || { cat "$tmp/$name.out" | tail -30; fail "$name: exit $rc"; }
}
calls() { cat "$tmp/calls.txt" 2>/dev/null; }
expect_calls() { # expect_calls NAME EXPECTED
  [ "$(calls)" = "$2" ] || fail "$1: the stubs recorded
$(calls)
expected
$2"
  rm -f "$tmp/calls.txt"
}
asked() { grep -c '^kelviewer: run dialog "Run a program?"' "$tmp/$1.out"; }

# ---- A plain program: yes runs it once with exactly its arguments, from the search path.
show "$tmp/plain" 'recorder "two words" $HOME;x|y'
cwd=$(pwd)
run yes "$tmp/plain" $'run yes\n'
expect_calls yes "recorder $cwd
[two words]
[\$HOME;x|y]"
grep -q "\[edit read-only \"$tmp/stubs/recorder 'two words' '\$HOME;x|y'\"\] \[button 10 \"Run\"\] \[button 11 \"Always for this show\"\] \[button 2 \"Don't run\" default\] -> 10" "$tmp/yes.out" ||
  fail "yes: the question did not show the command as it runs: $(grep 'run dialog' "$tmp/yes.out")"
run no "$tmp/plain" $'run no\n'
expect_calls no ""
[ "$(asked no)" = 1 ] || fail "no: asked $(asked no) times"
run unanswered "$tmp/plain" ''
expect_calls unanswered ""
[ "$(asked unanswered)" = 1 ] || fail "unanswered: not asked"

# ---- -norun refuses without asking (logged); -allowrun starts without asking.
run norun "$tmp/plain" $'run yes\n' -norun
expect_calls norun ""
[ "$(asked norun)" = 0 ] || fail "-norun asked"
grep -q 'Launch refused (-norun)' "$tmp/norun.out" || fail "-norun: the refusal is not logged"
run allowrun "$tmp/plain" '' -allowrun
expect_calls allowrun "recorder $cwd
[two words]
[\$HOME;x|y]"
[ "$(asked allowrun)" = 0 ] || fail "-allowrun asked"

# ---- Nobody to ask: nothing starts, and it says so.
KEL_DIALOGS=stderr timeout 90 xvfb-run -a -s "-screen 0 800x600x24" \
  env PATH="$stubbed" "$bin/kelviewer" -filename "$tmp/plain/Project.kel" >"$tmp/stderr.out" 2>&1 || fail "stderr: exit $?"
expect_calls stderr ""
grep -q 'nobody can be asked' "$tmp/stderr.out" || fail "stderr: the refusal is not reported: $(cat "$tmp/stderr.out")"
# GTK cannot open its display: the box cannot be shown.
GDK_BACKEND=nonexistent timeout 90 xvfb-run -a -s "-screen 0 800x600x24" \
  env PATH="$stubbed" "$bin/kelviewer" -filename "$tmp/plain/Project.kel" >"$tmp/nogtk.out" 2>&1 || fail "no GTK: exit $?"
expect_calls nogtk ""
grep -q 'nobody can be asked' "$tmp/nogtk.out" || fail "no GTK: the refusal is not reported: $(cat "$tmp/nogtk.out")"

# ---- Always is remembered for this show; a changed show asks again.
run always "$tmp/plain" $'run always\n'
run remembered "$tmp/plain" ''
[ "$(asked remembered)" = 0 ] || fail "remembered: asked again"
[ -s "$tmp/config/kelviewer/allowed-programs" ] || fail "always: nothing kept in the configuration folder"
printf '; changed\n' >> "$tmp/plain/Project.kel"
run changed "$tmp/plain" ''
[ "$(asked changed)" = 1 ] || fail "changed: not asked again"
expect_calls always "recorder $cwd
[two words]
[\$HOME;x|y]
recorder $cwd
[two words]
[\$HOME;x|y]"

# ---- The second wall: each of these is refused with yes and with -allowrun. The stubs
# under the tools' names would record a start; the script and the shell copy would write.
mkdir -p "$tmp/tools"
# GTK itself starts dbus-launch from the search path: its stub lies beside the show.
cp "$tests/kel_record_args" "$tmp/tools/dbus-launch"
printf '#!/bin/sh\necho script-ran >> "$KEL_RECORD_FILE"\n' > "$tmp/tools/hello.sh"
cp "$(readlink -f /bin/sh)" "$tmp/tools/myshell"
chmod +x "$tmp/tools/hello.sh" "$tmp/tools/myshell"
ln -s "$tmp/stubs/env" "$tmp/tools/innocent"
programs=()
for tool in $tools dbus-launch; do programs+=("$tool recorder $tool"); done
programs+=("/lib64/ld-linux-x86-64.so.2 recorder loader" "hello.sh" "./hello.sh" 'myshell -c "echo shell-ran | tee -a $KEL_RECORD_FILE"' "innocent recorder" "recorder last")
show "$tmp/tools" "${programs[@]}"
count=${#programs[@]}
yes_lines=$(for ((i = 0; i < count; i++)); do echo 'run yes'; done)
for mode in yes allowrun; do
  if [ $mode = yes ]; then run tools_$mode "$tmp/tools" "$yes_lines"$'\n'; else run tools_$mode "$tmp/tools" '' -allowrun; fi
  expect_calls tools_$mode "recorder $cwd
[last]"
  grep -q 'Command line contains prohibited command and will not be performed.' "$tmp/tools_$mode.out" ||
    fail "tools $mode: no message for a refused program"
  refused=$(grep -c '^Launch refused: ' "$tmp/tools_$mode.out")
  for file in hello.sh myshell; do
    grep -q "^Launch refused for the file it starts: $tmp/tools/$file" "$tmp/tools_$mode.out" || fail "tools $mode: $file not judged"
  done
  [ "$refused" = $(( count - 1 )) ] || fail "tools $mode: $refused refusals, expected $(( count - 1 )): $(grep -i 'launch' "$tmp/tools_$mode.out" | head -20)"
done
[ "$(asked tools_yes)" = 1 ] || fail "tools: only the last program is a question, asked $(asked tools_yes)"

# ---- Mail opens without asking, without its attachments.
show "$tmp/mail" 'mailto:me@example.com?subject=Hi&attach=/etc/passwd&ATTACHMENT=%7E/.ssh/id_rsa&body=x'
run mail "$tmp/mail" ''
expect_calls mail "xdg-open $cwd
[mailto:me@example.com?subject=Hi&body=x]"
[ "$(asked mail)" = 0 ] || fail "mail: asked"
# ---- The GTK box itself: Enter on the default and Escape start nothing; Run does.
if command -v xdotool >/dev/null; then
  cat > "$tmp/gtk.sh" <<'SCRIPT'
bin=$1; show=$2; out=$3; shift 3
"$bin/kelviewer" -filename "$show" -log >"$out" 2>&1 &
pid=$!
win=
for _ in $(seq 300); do
  win=$(xdotool search --name '^Run a program' 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { kill $pid; exit 90; }
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || xdotool windowfocus --sync "$win" 2>/dev/null
sleep 0.3
xdotool key "$@"
wait $pid
SCRIPT
  for keys in Return Escape "shift+Tab shift+Tab Return"; do
    name=gtk_${keys// /_}
    # shellcheck disable=SC2086
    timeout 120 xvfb-run -a -s "-screen 0 800x600x24" env PATH="$stubbed" bash "$tmp/gtk.sh" "$bin" "$tmp/plain/Project.kel" \
      "$tmp/$name.out" $keys
    rc=$?
    [ $rc -eq 0 ] || { tail -20 "$tmp/$name.out"; fail "$name: exit $rc"; }
    if [ "$keys" = Return ] || [ "$keys" = Escape ]; then
      expect_calls "$name" ""
    else
      expect_calls "$name" "recorder $cwd
[two words]
[\$HOME;x|y]"
    fi
  done
fi
echo "run consent: all passed"
