#!/usr/bin/env python3
"""Summary of a Mesa HUD dump (GALLIUM_HUD=fps,samples-passed,primitives-generated with
GALLIUM_HUD_DUMP_DIR) over the periods in which frames were drawn at a moving pace.

Usage: hud_summary.py DIR PIXELS MIN_FPS
Prints "frames/s fills-median fills-p90 primitives periods": the median frames per
second, screen fills per frame (samples passed / PIXELS: median and 90th percentile), the
median primitives per frame and the number of periods counted; "- - - - 0" when none.
A HUD period ends at the first frame after it has lasted its time: one that spans a still
picture shows few frames a second, and periods under MIN_FPS are left out.
"""
import os
import statistics
import sys


def read(d, name):
    path = os.path.join(d, name)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [float(line.split()[-1]) for line in f if line.split()]


def main():
    d, pixels, min_fps = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    fps, samples, prims = read(d, "fps"), read(d, "samples_passed"), read(d, "primitives_generated")
    n = min(len(fps), len(samples), len(prims))
    rows = [(fps[i], samples[i] / pixels, prims[i]) for i in range(n) if fps[i] >= min_fps]
    if not rows:
        print("- - - - 0")
        return
    fills = sorted(r[1] for r in rows)
    p90 = fills[min(len(fills) - 1, int(0.9 * len(fills)))]
    print(f"{statistics.median(r[0] for r in rows):.1f} {statistics.median(fills):.2f} {p90:.2f} "
          f"{statistics.median(r[2] for r in rows):.0f} {len(rows)}")


if __name__ == "__main__":
    main()
