#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: when everything is
# present it installs nothing and prints nothing.  Usage: scripts/setup.sh [--tests] [--bench]
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config)
lib_pkgs=(zlib1g-dev libjpeg62-turbo-dev libpng-dev libmpg123-dev libvorbis-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libsdl2-dev
  libegl-dev libgl-dev libgl1-mesa-dri libfreetype-dev libfontconfig-dev
  fonts-liberation2 libgtk-3-dev libexiv2-dev)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xfonts-base x11-utils xdotool desktop-file-utils libxml2-utils shared-mime-info man-db dpkg-dev clang libjpeg-turbo-progs poppler-utils openbox dbus playerctl)
# The peers and reference tools the benchmarks compare with (never used by tests): the sound
# benchmark's decoders, the export's encoder alone and MLT's melt, the presentation program
# the window's cross-fade is measured against.
bench_pkgs=(mpg123 ffmpeg x264 melt impressive)

wanted=("${build_pkgs[@]}" "${lib_pkgs[@]}")
for arg in "$@"; do
  [[ "$arg" == "--tests" ]] && wanted+=("${test_pkgs[@]}")
  [[ "$arg" == "--bench" ]] && wanted+=("${bench_pkgs[@]}")
done

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
