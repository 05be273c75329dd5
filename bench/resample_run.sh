#!/usr/bin/env bash
# How clean is a sound at another rate? Sines of 1, 10 and 15 kHz at half of full scale,
# two seconds of 16-bit stereo at 22 050, 48 000 and 96 000 Hz, go through `kelshow sound`
# (what the mixer receives, at 44 100 Hz); the middle 1.5 s of each channel is fitted
# against a pure sine and the signal to noise and distortion printed in dB (goal: at least
# 80 everywhere; a 16-bit sine at half scale cannot exceed about 92). 15 kHz lies above
# what 22 050 Hz can hold and is left out. With ffmpeg on the path, its soxr resampler on
# the same files is printed beside for reference.
#
#   bench/resample_run.sh BUILD     (KELSHOW=path overrides the program)
set -euo pipefail
build=$(cd "${1:?usage: bench/resample_run.sh BUILD}" && pwd)
kelshow=${KELSHOW:-$build/bin/kelshow}
[ -x "$kelshow" ] || { echo "no kelshow at $kelshow" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$kelshow" "$work" <<'EOF'
import math, shutil, struct, subprocess, sys, wave

kelshow, work = sys.argv[1], sys.argv[2]
ffmpeg = shutil.which("ffmpeg")

def write_sine(path, rate, hz):
    frames = 2 * rate
    data = bytearray()
    for i in range(frames):
        for c in range(2):
            v = 0.5 * math.sin(2 * math.pi * hz * i / rate + c * math.pi / 2)
            data += struct.pack("<h", max(-32768, min(32767, round(v * 32768))))
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(data))

def read(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2 and w.getframerate() == 44100, path
        raw = w.readframes(w.getnframes())
    return struct.unpack("<%dh" % (len(raw) // 2), raw)

def sinad(samples, channel, hz, first, last):
    # Least squares of a sin + b cos + c; the residual is noise and distortion.
    m = [[0.0] * 4 for _ in range(3)]
    rows = []
    for i in range(first, last):
        w = 2 * math.pi * hz * i / 44100
        b = (math.sin(w), math.cos(w), 1.0)
        y = samples[2 * i + channel]
        rows.append((b, y))
        for r in range(3):
            for c in range(3):
                m[r][c] += b[r] * b[c]
            m[r][3] += b[r] * y
    for p in range(3):
        for r in range(3):
            if r != p:
                k = m[r][p] / m[p][p]
                for c in range(4):
                    m[r][c] -= k * m[p][c]
    x = [m[r][3] / m[r][r] for r in range(3)]
    signal = noise = 0.0
    for b, y in rows:
        fit = x[0] * b[0] + x[1] * b[1]
        signal += fit * fit
        noise += (y - fit - x[2]) ** 2
    return 10 * math.log10(signal / max(noise, 1e-9))

def measure(path, hz):
    s = read(path)
    frames = len(s) // 2
    first, last = int(0.25 * 44100), min(frames, int(1.75 * 44100))
    return min(sinad(s, c, hz, first, last) for c in (0, 1))

print("signal to noise and distortion, dB (the worse channel)")
header = "%-9s %8s %10s" % ("source", "sine", "kelshow")
if ffmpeg:
    header += " %12s" % "ffmpeg soxr"
print(header)
worst = None
for rate in (22050, 48000, 96000):
    for hz in (1000, 10000, 15000):
        line = "%-9s %6d Hz" % ("%d" % rate, hz)
        if hz >= rate / 2:
            print(line + " %10s" % "-")
            continue
        src = "%s/in_%d_%d.wav" % (work, rate, hz)
        out = "%s/out_%d_%d.wav" % (work, rate, hz)
        write_sine(src, rate, hz)
        subprocess.run([kelshow, "sound", src, "-o", out], check=True)
        got = measure(out, hz)
        worst = got if worst is None else min(worst, got)
        line += " %10.1f" % got
        if ffmpeg:
            ref = "%s/ref_%d_%d.wav" % (work, rate, hz)
            subprocess.run([ffmpeg, "-v", "error", "-y", "-i", src, "-af", "aresample=resampler=soxr", "-ar", "44100",
                            "-c:a", "pcm_s16le", ref], check=True)
            line += " %12.1f" % measure(ref, hz)
        print(line)
print("worst: %.1f dB (goal: at least 80)" % worst)
EOF
