#!/usr/bin/env bash
# Set up, build the programs and play the bundled demo show.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEL_TESTS=OFF -DKEL_BENCH=OFF >/dev/null
cmake --build build
build/bin/kelviewer --version
# The player cannot play yet: show what it would play instead. The demo is packed into a
# container the way a finished show is, tested, its settings and time line printed and
# some of its frames drawn.
build/bin/kelshow lint demo/Project.kel
rm -rf build/demo/show && mkdir -p build/demo/show/demo
cp demo/Project.kel build/demo/show/
build/demo/make_media build/demo/show/demo
build/bin/kelshow pack build/demo/show -o build/demo/demo.KlShow >/dev/null
build/bin/kelshow check build/demo/demo.KlShow
build/bin/kelshow info build/demo/demo.KlShow
# Frames as the player will draw them (backgrounds and boxes so far), offscreen.
build/bin/kelshow render build/demo/demo.KlShow --at 1000 --at 3000 --at 6000 --at 10000 --size 640x480 \
  -o build/demo/frame_%d.png && echo "frames: build/demo/frame_*.png"
