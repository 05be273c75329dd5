#!/usr/bin/env bash
# kelshow mix: a show's sound track rendered offline; kelshow info --json: the show's music.
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
ks="$bin/kelshow"

"$ks" --help | grep -q '^  mix ' || fail "--help does not list mix"
"$ks" mix --help | grep -q 'usage: kelshow mix SHOW -o OUT.wav' || fail "mix --help"

le() { # le VALUE BYTES: the value as little-endian bytes
  local v=$1 n=$2 i
  for ((i = 0; i < n; i++)); do printf "\\x$(printf %02x $(((v >> (8 * i)) & 255)))"; done
}
wav() { # wav FILE BYTE MS: 16-bit stereo 44 100 Hz whose every byte is BYTE
  local bytes=$(($3 * 441 / 10 * 4))
  { printf 'RIFF'; le $((36 + bytes)) 4; printf 'WAVEfmt '; le 16 4; le 1 2; le 2 2; le 44100 4; le 176400 4
    le 4 2; le 16 2; printf 'data'; le "$bytes" 4
    head -c "$bytes" /dev/zero | tr '\0' "\\$(printf %03o "$2")"; } > "$1"
}
# frames_at FILE LOW HIGH: the first frame of a WAV whose left sample lies in LOW..HIGH (-1: none)
frames_at() {
  od -An -v -td2 -w4 -j 44 "$1" | awk -v lo="$2" -v hi="$3" '$1 >= lo && $1 <= hi { print NR - 1; found = 1; exit }
    END { if (!found) print -1 }'
}

# Two slides of 1.5 s: a comment at level 8224 on the first, one at 16448 on the second.
mkdir "$tmp/show"
wav "$tmp/show/first.wav" 32 1000
wav "$tmp/show/second.wav" 64 1000
printf '[Main]\nopt_slidescount=2\nopt_repeat=close\nopt_synchpos1=1500\nopt_synchpos2=3000\nopt_usemusic=1\n[Slide1]\nSound=first.wav\nSoundLength=1000\n[Slide2]\nSound=second.wav\nSoundLength=1000\n' > "$tmp/show/Project.kel"

"$ks" mix "$tmp/show/Project.kel" -o "$tmp/all.wav" || fail "mix: exit $?"
size=$(stat -c %s "$tmp/all.wav")
[ "$size" -eq $((44 + 3000 * 441 / 10 * 4)) ] || fail "the track is $size bytes, not 3 s"
a=$(frames_at "$tmp/all.wav" 8000 8400)
b=$(frames_at "$tmp/all.wav" 16000 16500)
# Each is heard at its slide's start: its 10 ms fade-in reaches the level 429 frames in;
# the start lies within one period (220 frames).
[ "$a" -ge 429 ] && [ "$a" -le 649 ] || fail "the first comment starts at frame $a"
[ "$b" -ge $((66150 + 429)) ] && [ "$b" -le $((66150 + 649)) ] || fail "the second comment starts at frame $b"

# A part of the track, and the same track twice.
"$ks" mix "$tmp/show/Project.kel" -o "$tmp/part.wav" --from 1000 --to 2000 || fail "mix --from --to"
[ "$(stat -c %s "$tmp/part.wav")" -eq $((44 + 44100 * 4)) ] || fail "the part is not 1 s"
b=$(frames_at "$tmp/part.wav" 16000 16500)
[ "$b" -ge $((22050 + 429)) ] && [ "$b" -le $((22050 + 649)) ] || fail "in the part the second comment starts at frame $b"
"$ks" mix "$tmp/show/Project.kel" -o "$tmp/again.wav" || fail "mix again"
cmp -s "$tmp/all.wav" "$tmp/again.wav" || fail "two mixes of one show differ"

# A show that does not repeat ends at its total time.
"$ks" mix "$tmp/show/Project.kel" -o "$tmp/long.wav" --to 9000 || fail "mix --to beyond the end"
[ "$(stat -c %s "$tmp/long.wav")" -eq "$size" ] || fail "the track went past the show's end"

# The music in kelshow info --json.
json=$("$ks" info "$tmp/show/Project.kel" --json) || fail "info --json"
echo "$json" | grep -q '"music":{"form":"keys","hasSound":true' || fail "info --json has no music: $json"
echo "$json" | grep -q '"position":1,"start":1500,"end":2500,"sounds":\[{"file":"second.wav","start":1500,"end":2500' \
  || fail "info --json: the second comment: $json"
"$ks" info "$tmp/show/Project.kel" | grep -q '^sound: *0 music item(s), 2 comment(s)' || fail "info: the sound line"

# Errors.
"$ks" mix "$tmp/missing.kel" -o "$tmp/x.wav" 2>/dev/null; [ $? -eq 1 ] || fail "a missing show: exit code"
"$ks" mix "$tmp/show/Project.kel" 2>/dev/null; [ $? -eq 2 ] || fail "no output: exit code"
"$ks" mix "$tmp/show/Project.kel" -o "$tmp/x.wav" --from 2000 --to 1000 2>/dev/null; [ $? -eq 2 ] || fail "--to before --from"
"$ks" mix "$tmp/show/Project.kel" -o "$tmp/x.wav" --from abc 2>/dev/null; [ $? -eq 2 ] || fail "a bad time"
"$ks" mix "$tmp/show/Project.kel" -o "$tmp/no/such/dir/x.wav" 2>/dev/null; [ $? -eq 1 ] || fail "an output that cannot be written"
echo "mix: all passed"
