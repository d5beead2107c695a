#!/usr/bin/env bash
# Configures and builds Vekt into build/ (or $VEKT_BUILD_DIR). Extra arguments
# go to cmake, e.g. scripts/build.sh -DVEKT_GUI=OFF.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEKT_BUILD_DIR:-$top/build}"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
