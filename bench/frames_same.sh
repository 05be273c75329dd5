#!/usr/bin/env bash
# Do two builds draw the same pictures? Renders the demo and a run of photo-to-photo
# transitions (every class), each also in a wider frame than the show (bars beside the
# slides), with one build's kelshow, then compares two such runs.
#
#   bench/frames_same.sh render BUILD DIR   frames of BUILD/bin/kelshow into DIR
#                                           (KELSHOW=path overrides the program)
#   bench/frames_same.sh compare DIR1 DIR2  largest channel difference per show and over
#                                           all; exit 1 when it exceeds TOLERANCE (1)
set -euo pipefail
cmd=${1:-}
case "$cmd" in
render)
  build=$(cd "$2" && pwd)
  out=$3
  kelshow=${KELSHOW:-$build/bin/kelshow}
  # The demo picks transitions from a pool: the same picks in every run.
  export KEL_RANDOM_SEED=${KEL_RANDOM_SEED:-25}
  mkdir -p "$out"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  src=$(cd "$(dirname "$0")/.." && pwd)
  # The demo, packed as scripts/demo.sh packs it.
  mkdir -p "$work/show/demo"
  cp "$src/demo/Project.kel" "$work/show/"
  cp "$src/demo/zoom_effect.kel" "$work/show/demo/"
  "$build/demo/make_media" "$work/show/demo" >/dev/null
  "$kelshow" pack "$work/show" -o "$work/demo.KlShow" >/dev/null
  "$kelshow" render "$work/demo.KlShow" --from 0 --to 20000 --fps 4 --size 640x480 -o "$out/demo_%05d.png"
  # The same 4:3 show in a 16:9 frame: slides with bars beside them.
  "$kelshow" render "$work/demo.KlShow" --from 0 --to 20000 --fps 3 --size 1280x720 -o "$out/demo_wide_%05d.png"
  # Photo to photo: the second slide comes in with class C, type T over 600 ms from 1000 on.
  cp "$work/show/demo/sunrise.jpg" "$work/show/demo/meadow.png" "$work/"
  for ct in 1:0 2:0 3:1 4:2 5:2 6:2 7:1 8:2 9:1 10:2 11:5 12:1 13:3 14:1 15:2 16:1 17:1; do
    c=${ct%:*} t=${ct#*:}
    {
      printf '[Main]\nopt_slidescount=2\nopt_scr_width=640\nopt_scr_height=480\nopt_synchpos1=1000\nopt_synchpos2=3000\n'
      printf 'opt_bstyle=1\nopt_bname=2105376\nopt_fx_smoothline=30\nopt_fx_rolldiameter=60\n'
      printf '[Slide1]\nobject p:MainImage\n  ImageName=sunrise.jpg\n  object kp:keypoint\n  end\nend\n'
      printf '[Slide2]\nobject p:MainImage\n  ImageName=meadow.png\n  object kp:keypoint\n  end\nend\n'
      printf 'UsePersonal=1\nPers_Effect=1\nEffect_Class=%s\nEffect_Type=%s\nEffectTime=600\n' "$c" "$t"
    } > "$work/fx$c.kel"
    "$kelshow" render "$work/fx$c.kel" --from 900 --to 1700 --fps 20 --size 640x480 -o "$out/fx${c}_%05d.png"
    "$kelshow" render "$work/fx$c.kel" --from 900 --to 1700 --fps 10 --size 640x360 -o "$out/fx${c}_wide_%05d.png"
  done
  echo "frames: $(ls "$out" | wc -l) in $out"
  ;;
compare)
  a=$2 b=$3
  python3 - "$a" "$b" "${TOLERANCE:-1}" <<'EOF'
import os, subprocess, sys
a, b, tol = sys.argv[1], sys.argv[2], int(sys.argv[3])
def rgba(path):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                          check=True, capture_output=True).stdout
worst, shows, missing = 0, {}, 0
for name in sorted(os.listdir(a)):
    if not name.endswith(".png"):
        continue
    if not os.path.exists(os.path.join(b, name)):
        missing += 1
        continue
    x, y = rgba(os.path.join(a, name)), rgba(os.path.join(b, name))
    d = 255 if len(x) != len(y) else max((abs(p - q) for p, q in zip(x, y) if p != q), default=0)
    show = name.rsplit("_", 1)[0]
    shows[show] = max(shows.get(show, 0), d)
    worst = max(worst, d)
for show, d in shows.items():
    print(f"{show}: max channel difference {d}")
print(f"all: {sum(1 for n in os.listdir(a) if n.endswith('.png'))} frames, max channel difference {worst}, missing {missing}")
sys.exit(0 if worst <= tol and missing == 0 else 1)
EOF
  ;;
*)
  sed -n '2,9p' "$0"
  exit 2
  ;;
esac
