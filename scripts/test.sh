#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
#   scripts/test.sh             the whole program, in build/
#   scripts/test.sh --headless  without the desktop program (-DVEKT_GUI=OFF),
#                               in build-headless/, with only the packages
#                               that build needs
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = --headless ]; then
  "$top/scripts/install-deps.sh" --headless
  export VEKT_BUILD_DIR="${VEKT_BUILD_DIR:-$top/build-headless}"
  "$top/scripts/build.sh" -DVEKT_GUI=OFF
else
  "$top/scripts/install-deps.sh"
  "$top/scripts/build.sh"
fi
cd "${VEKT_BUILD_DIR:-$top/build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
