#!/usr/bin/env bash
# kelviewer plays a show with sound under a virtual display, its sound going to SDL's disk
# driver: each slide's sound comment is heard when its slide begins, and the show plays on
# the card's clock to its end.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v xvfb-run >/dev/null || fail "xvfb-run is missing (scripts/setup.sh --tests installs it)"
export KEL_DIALOGS=stderr

le() { # le VALUE BYTES: the value as little-endian bytes
  local v=$1 n=$2 i
  for ((i = 0; i < n; i++)); do printf "\\x$(printf %02x $(((v >> (8 * i)) & 255)))"; done
}
# wav FILE BYTE MS: 16-bit stereo 44 100 Hz whose every byte is BYTE (a constant level).
wav() {
  local bytes=$(($3 * 441 / 10 * 4))
  { printf 'RIFF'; le $((36 + bytes)) 4; printf 'WAVEfmt '; le 16 4; le 1 2; le 2 2; le 44100 4; le 176400 4
    le 4 2; le 16 2; printf 'data'; le "$bytes" 4
    head -c "$bytes" /dev/zero | tr '\0' "\\$(printf %03o "$2")"; } > "$1"
}

# Two slides of 1.5 s; the first speaks at level 0x2020 (8224), the second at 0x4040 (16448).
mkdir "$tmp/show"
wav "$tmp/show/first.wav" 32 1400
wav "$tmp/show/second.wav" 64 1400
printf '[Main]\nopt_slidescount=2\nopt_repeat=close\nopt_scr_full=0\nopt_withoutborder=1\nopt_scr_width=320\nopt_scr_height=240\nopt_pausewheninactive=0\nopt_exefn=C:\\Shows\\sound.exe\nopt_synchpos1=1500\nopt_synchpos2=3000\nopt_usemusic=1\nopt_bstyle=1\nopt_bname=255\n[Slide1]\nSound=first.wav\nSoundLength=1400\n[Slide2]\nSound=second.wav\nSoundLength=1400\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n' > "$tmp/show/Project.kel"
"$bin/kelshow" pack "$tmp/show" -o "$tmp/sound.KlShow" >/dev/null || fail "pack"

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/out.raw" \
  timeout 90 xvfb-run -a -s "-screen 0 800x600x24" "$bin/kelviewer" "$tmp/sound.KlShow" >"$tmp/run.out" 2>&1; rc=$?
[ $rc -eq 0 ] || { cat "$tmp/run.out"; fail "the show did not play to its end (exit $rc)"; }
[ -s "$tmp/out.raw" ] || fail "nothing reached the sound card"

# The first frame at each level (past the 10 ms fade-in), in frames of the captured sound.
read -r a b < <(od -An -v -td2 -w4 "$tmp/out.raw" | awk '
  a == "" && $1 >= 8000 && $1 <= 8400 { a = NR - 1 }
  b == "" && $1 >= 16000 && $1 <= 16500 { b = NR - 1 }
  END { print (a == "" ? -1 : a), (b == "" ? -1 : b) }')
[ "$a" -ge 0 ] || fail "the first slide's comment was not heard"
[ "$b" -ge 0 ] || fail "the second slide's comment was not heard"
# The second is heard 1.5 s after the first, as the slides change: within 50 ms.
gap=$(((b - a) * 1000 / 44100))
[ -n "${KEL_TEST_VERBOSE:-}" ] && echo "onsets at frames $a and $b: $gap ms apart"
[ $gap -ge 1450 ] && [ $gap -le 1550 ] || fail "the comments are $gap ms apart, the slides 1500 ms"
# Each comment ends at its length: silence between them.
od -An -v -td2 -w4 -j $(((a + 1400 * 441 / 10 + 900) * 4)) -N 400 "$tmp/out.raw" | awk '$1 != 0 { exit 1 }' \
  || fail "the first comment did not end at its length"
echo "music viewer: all passed"
