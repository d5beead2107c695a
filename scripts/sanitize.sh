#!/usr/bin/env bash
# Builds the engine, the command-line programs and the engine tests with
# AddressSanitizer and UndefinedBehaviorSanitizer (-DVEKT_SANITIZE=ON, no
# desktop program) in build-asan/ (or $VEKT_ASAN_DIR) and runs the tests.
# Any report fails the run; scripts/sanitize.supp lists what is let pass.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEKT_ASAN_DIR:-$top/build-asan}"
"$top/scripts/install-deps.sh" --headless
# -g1: line tables and inlined frames, all that a report names; without the
# local variables, which took a quarter to a third of the compile time.
line_tables="-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
VEKT_BUILD_DIR="$build" "$top/scripts/build.sh" -DVEKT_SANITIZE=ON -DVEKT_GUI=OFF \
  -DVEKT_BUILD_BENCH=OFF "$line_tables"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$top/scripts/sanitize.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
