#!/usr/bin/env bash
# kelviewer plays shows to their end under a virtual display: a packed show, the same
# show appended to a copy of the player, and the errors of shows that cannot play.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v xvfb-run >/dev/null || fail "xvfb-run is missing (scripts/setup.sh --tests installs it)"
export KEL_DIALOGS=stderr

"$bin/kelviewer" --help | grep -q '^usage: kelviewer' || fail "--help prints no usage"

# Two slides, red then green, 1.5 s each; the show closes at its end.
mkdir "$tmp/show"
printf '[Main]\nopt_slidescount=2\nopt_repeat=close\nopt_scr_full=0\nopt_withoutborder=1\nopt_scr_width=320\nopt_scr_height=240\nopt_pausewheninactive=0\nopt_exefn=C:\\Shows\\two.exe\nopt_synchpos1=1500\nopt_synchpos2=3000\nopt_bstyle=1\nopt_bname=255\n[Slide1]\n[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n' > "$tmp/show/Project.kel"
"$bin/kelshow" pack "$tmp/show" -o "$tmp/two.KlShow" >/dev/null || fail "pack"

play() { # play OUTPUT-PREFIX COMMAND...: plays under a fresh virtual display
  local prefix=$1; shift
  KEL_CAPTURE="600=$tmp/${prefix}_a.png;2100=$tmp/${prefix}_b.png" \
    timeout 90 xvfb-run -a -s "-screen 0 800x600x24" "$@" >"$tmp/$prefix.out" 2>&1
}
centre_is() { # centre_is FILE "R G B A"
  local got
  got=$("$bin/kelshow" decode "$1" --pixel 160,120) || fail "no frame in $1"
  [ "$got" = "160,120: $2" ] || fail "$1: centre is '$got', expected '$2'"
}

play packed "$bin/kelviewer" "$tmp/two.KlShow"; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/packed.out"; fail "the packed show did not play to its end (exit $rc)"; }
centre_is "$tmp/packed_a.png" "255 0 0 255"
centre_is "$tmp/packed_b.png" "0 255 0 255"

# Packed by our own tool from a project text without opt_exefn: the packer names the show,
# so it plays without an error box.
mkdir "$tmp/unnamed"
grep -v '^opt_exefn=' "$tmp/show/Project.kel" > "$tmp/unnamed/Project.kel"
"$bin/kelshow" pack "$tmp/unnamed" -o "$tmp/unnamed.KlShow" >/dev/null 2>&1 || fail "pack (unnamed)"
play unnamed "$bin/kelviewer" "$tmp/unnamed.KlShow"; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/unnamed.out"; fail "the unnamed show did not play to its end (exit $rc)"; }
grep -q 'Slideshow Error' "$tmp/unnamed.out" && fail "the unnamed show gave a message: $(cat "$tmp/unnamed.out")"
centre_is "$tmp/unnamed_b.png" "0 255 0 255"

# The same show appended to a copy of the player plays by itself.
"$bin/kelshow" pack "$tmp/show" -o "$tmp/selfplay" --carrier "$bin/kelviewer" >/dev/null || fail "pack onto the player"
chmod +x "$tmp/selfplay"
play self "$tmp/selfplay"; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/self.out"; fail "the self-playing show did not play to its end (exit $rc)"; }
centre_is "$tmp/self_b.png" "0 255 0 255"

# A project text with its media beside it, started at slide 2.
play project "$bin/kelviewer" -filename "$tmp/show/Project.kel" -slide 2; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/project.out"; fail "the project text did not play (exit $rc)"; }
centre_is "$tmp/project_b.png" "0 255 0 255"

# A slide whose picture is missing still plays: the placeholder takes its place.
mkdir "$tmp/nopic"
sed 's/^\[Slide1\]$/[Slide1]\nobject photo:MainImage\n  ImageName=gone.jpg\nend/' "$tmp/show/Project.kel" > "$tmp/nopic/Project.kel"
grep -q 'ImageName=gone.jpg' "$tmp/nopic/Project.kel" || fail "the test's own show text"
play nopic "$bin/kelviewer" -filename "$tmp/nopic/Project.kel"; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/nopic.out"; fail "a show with a missing picture did not play (exit $rc)"; }
cmp -s "$tmp/nopic_a.png" "$tmp/packed_a.png" && fail "the missing picture left no placeholder"
centre_is "$tmp/nopic_b.png" "0 255 0 255"

# Shows that cannot play: a message and a non-zero exit.
timeout 60 xvfb-run -a "$bin/kelviewer" "$tmp/missing.KlShow" >"$tmp/missing.out" 2>&1; rc=$?
[ $rc -ne 0 ] && [ $rc -ne 124 ] || fail "a missing show: exit $rc"
grep -q 'Slideshow Error: ' "$tmp/missing.out" || fail "a missing show gave no message"
mkdir "$tmp/empty"
printf '[Main]\nopt_slidescount=0\n' > "$tmp/empty/Project.kel"
timeout 60 xvfb-run -a "$bin/kelviewer" -filename "$tmp/empty/Project.kel" >"$tmp/empty.out" 2>&1; rc=$?
[ $rc -eq 1 ] || fail "a show without slides: exit $rc"
grep -q 'No Slides in Presentation' "$tmp/empty.out" || fail "a show without slides: $(cat "$tmp/empty.out")"

# No display at all.
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$bin/kelviewer" "$tmp/two.KlShow" >"$tmp/nodisplay.out" 2>&1; rc=$?
[ $rc -eq 2 ] || fail "no display: exit $rc"
grep -q 'no display' "$tmp/nodisplay.out" || fail "no display: $(cat "$tmp/nodisplay.out")"
echo "viewer: all passed"
