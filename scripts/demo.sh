#!/usr/bin/env bash
# Set up, build the programs and play the bundled demo show.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEL_TESTS=OFF -DKEL_BENCH=OFF >/dev/null
cmake --build build
build/bin/kelviewer --version
# The player cannot play yet: check the demo's project text instead.
build/bin/kelshow lint demo/Project.kel && echo "demo/Project.kel: no errors"
