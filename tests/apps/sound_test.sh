#!/usr/bin/env bash
# kelshow sound: WAV in, the PCM the mixer receives out as 16-bit stereo 44 100 Hz WAV;
# --info prints the probe's record; bad sounds exit 1, bad usage 2.
set -u
bin=$1
kelshow="$bin/kelshow"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
# wav CHANNELS RATE BITS DATAFILE > OUT
wav() {
  local ch=$1 rate=$2 bits=$3 data=$4 size block
  size=$(stat -c %s "$data")
  block=$((ch * bits / 8))
  printf 'RIFF'; le32 $((size + 36)); printf 'WAVEfmt '; le32 16; le16 1; le16 "$ch"; le32 "$rate"
  le32 $((block * rate)); le16 "$block"; le16 "$bits"; printf 'data'; le32 "$size"; cat "$data"
}
data_of() { tail -c +45 "$1"; }
frames_of() { echo $(( ($(stat -c %s "$1") - 44) / 4 )); }

"$kelshow" --help | grep -q '^  sound ' || fail "--help does not list sound"
"$kelshow" sound --help | grep -q 'usage: kelshow sound FILE -o OUT.wav' || fail "sound --help"

# 16-bit stereo 44 100 Hz passes through bit for bit (one second of noise).
head -c 176400 /dev/urandom >"$work/noise.raw"
wav 2 44100 16 "$work/noise.raw" >"$work/a.wav"
"$kelshow" sound "$work/a.wav" -o "$work/out.wav" || fail "decoding a WAV"
[ "$(head -c 4 "$work/out.wav")" = "RIFF" ] || fail "output is not RIFF"
[ "$(od -An -tu2 -j22 -N2 "$work/out.wav" | tr -d ' ')" = "2" ] || fail "output is not stereo"
[ "$(od -An -tu4 -j24 -N4 "$work/out.wav" | tr -d ' ')" = "44100" ] || fail "output is not 44 100 Hz"
cmp -s <(data_of "$work/out.wav") "$work/noise.raw" || fail "16-bit stereo 44.1 kHz changed"

# --from and --ms cut whole frames: 250 ms in, 100 ms long.
"$kelshow" sound "$work/a.wav" --from 250 --ms 100 -o "$work/cut.wav" || fail "--from --ms"
[ "$(frames_of "$work/cut.wav")" = 4410 ] || fail "--ms 100 gave $(frames_of "$work/cut.wav") frames"
cmp -s <(data_of "$work/cut.wav") <(tail -c +$((11025 * 4 + 1)) "$work/noise.raw" | head -c $((4410 * 4))) ||
  fail "--from 250 does not start at frame 11025"

# 8-bit mono 22 050 Hz plays at its rate: resampled to twice its frames.
head -c 22050 /dev/urandom >"$work/b.raw"
wav 1 22050 8 "$work/b.raw" >"$work/b.wav"
"$kelshow" sound "$work/b.wav" -o "$work/b_out.wav" || fail "decoding 8-bit mono"
n=$(frames_of "$work/b_out.wav")
[ "$n" -ge 44090 ] && [ "$n" -le 44100 ] || fail "22 050 Hz second became $n frames"

# --info: the probe's record.
out=$("$kelshow" sound "$work/b.wav" --info) || fail "--info"
[ "$out" = '{"kind":"pcm","codec":1,"rate":22050,"channels":1,"bits":8,"durationMs":1000,"dataOffset":44,"dataSize":22050}' ] ||
  fail "--info: $out"

# Bad sounds: exit 1 with a message, no output.
# Noise-like bytes that are the same on every run (random bytes, once in a long while,
# hold a run of frames that really decode).
seq 1 60000 | gzip -n -9 | head -c 100000 >"$work/junk.mp3"
"$kelshow" sound "$work/junk.mp3" -o "$work/x.wav" 2>"$work/err" >/dev/null
rc=$?; [ $rc -eq 1 ] || fail "junk must exit 1, not $rc: $(cat "$work/err")"
grep -q "not a playable sound" "$work/err" || fail "no message for junk"
[ ! -e "$work/x.wav" ] || fail "an output was written for junk"
printf 'RIFF\x04\x00\x00\x00WAVE' >"$work/empty.wav"
"$kelshow" sound "$work/empty.wav" --info >/dev/null 2>&1
[ $? -eq 1 ] || fail "an empty RIFF must exit 1"
"$kelshow" sound "$work/missing.wav" -o "$work/x.wav" >/dev/null 2>&1
[ $? -eq 1 ] || fail "a missing file must exit 1"

# Usage errors exit 2.
"$kelshow" sound "$work/a.wav" >/dev/null 2>&1
[ $? -eq 2 ] || fail "missing -o must exit 2"
"$kelshow" sound "$work/a.wav" -o "$work/y.wav" --from -5 >/dev/null 2>&1
[ $? -eq 2 ] || fail "a negative --from must exit 2"
"$kelshow" sound "$work/a.wav" -o "$work/y.wav" --ms x >/dev/null 2>&1
[ $? -eq 2 ] || fail "a bad --ms must exit 2"
echo "sound: all checks passed"
