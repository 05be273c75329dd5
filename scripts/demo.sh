#!/usr/bin/env bash
# Set up, build the programs and play the bundled demo show.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEL_TESTS=OFF -DKEL_BENCH=OFF >/dev/null
cmake --build build
build/bin/kelviewer --version
# The player cannot draw yet: show what it would play instead. The demo is packed into a
# container the way a finished show is, tested, and its settings and time line printed.
build/bin/kelshow lint demo/Project.kel
rm -rf build/demo/show && mkdir -p build/demo/show/demo
cp demo/Project.kel build/demo/show/
build/demo/make_media build/demo/show/demo
build/bin/kelshow pack build/demo/show -o build/demo/demo.KlShow >/dev/null
build/bin/kelshow check build/demo/demo.KlShow
build/bin/kelshow info build/demo/demo.KlShow
