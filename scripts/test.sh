#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
#   scripts/test.sh             the whole program, in build/
#   scripts/test.sh --headless  without the desktop program (-DVEKT_GUI=OFF),
#                               in build-headless/, with only the packages
#                               that build needs
#   scripts/test.sh ... -L LABEL
#                               only the tests labelled LABEL: engine (the
#                               engine, the command-line programs and the
#                               demo marketplace) or gui (the windows)
# VEKT_BUILD_DIR names another build folder. One folder can serve both
# builds in turn: the objects they share keep their flags, so switching the
# desktop program on or off builds only what it adds or leaves out.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
headless=false
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --headless) headless=true ;;
    -L) ctest_args+=(-L "$2"); shift ;;
    *) echo "test.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
if $headless; then
  "$top/scripts/install-deps.sh" --headless
  export VEKT_BUILD_DIR="${VEKT_BUILD_DIR:-$top/build-headless}"
  "$top/scripts/build.sh" -DVEKT_GUI=OFF
else
  "$top/scripts/install-deps.sh"
  # Said each time: a folder that a headless build used keeps VEKT_GUI=OFF.
  "$top/scripts/build.sh" -DVEKT_GUI=ON
fi
cd "${VEKT_BUILD_DIR:-$top/build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "${ctest_args[@]}"
