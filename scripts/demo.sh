#!/usr/bin/env bash
# Set up, build the programs and play the bundled demo show (Escape ends it). Without a
# display, frames of the demo are drawn offscreen instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEL_TESTS=OFF -DKEL_BENCH=OFF >/dev/null
cmake --build build
# The demo is packed the way a finished show is: as a ".KlShow" container, and appended
# to a copy of the player, which then plays it by itself.
build/bin/kelshow lint demo/Project.kel
rm -rf build/demo/show && mkdir -p build/demo/show/demo
cp demo/Project.kel build/demo/show/
cp demo/zoom_effect.kel build/demo/show/demo/
build/demo/make_media build/demo/show/demo
build/bin/kelshow pack build/demo/show -o build/demo/demo.KlShow >/dev/null
build/bin/kelshow pack build/demo/show -o build/demo/demo-player --carrier build/bin/kelviewer >/dev/null
chmod +x build/demo/demo-player
build/bin/kelshow check build/demo/demo.KlShow
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  echo "playing build/demo/demo.KlShow (Escape ends it; build/demo/demo-player plays it too)"
  exec build/bin/kelviewer build/demo/demo.KlShow
fi
echo "no display: drawing frames of the demo offscreen instead"
build/bin/kelshow render build/demo/demo.KlShow --at 1000 --at 3000 --at 6000 --at 10000 --size 640x480 \
  -o build/demo/frame_%d.png
echo "frames: build/demo/frame_1000.png frame_3000.png frame_6000.png frame_10000.png (in build/demo)"
