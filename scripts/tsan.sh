#!/usr/bin/env bash
# Builds the engine, the command-line programs and the engine tests with
# ThreadSanitizer (-DVEKT_TSAN=ON, no desktop program, no benchmarks) in
# build-tsan/ (or $VEKT_TSAN_DIR) and runs the tests. Any report, from a test
# program or from a vekt-harvest it starts, fails the run; scripts/tsan.supp
# lists what is let pass (only what happens inside Qt and glibc, which are
# built without ThreadSanitizer).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEKT_TSAN_DIR:-$top/build-tsan}"
"$top/scripts/install-deps.sh" --tsan
# -g1: line tables and inlined frames, all that a report names; without the
# local variables, which took a quarter to a third of the compile time.
line_tables="-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
VEKT_BUILD_DIR="$build" "$top/scripts/build.sh" -DVEKT_TSAN=ON -DVEKT_GUI=OFF \
  -DVEKT_BUILD_BENCH=OFF "$line_tables"

# Every process writes its reports to a file of its own in reports/, so that
# the reports of the programs a test starts are seen too.
reports="$build/reports"
rm -rf "$reports"
mkdir -p "$reports"
# die_after_fork=0: QProcess starts a program through a vfork-like clone that
# shares the parent's memory, so ThreadSanitizer's fork handling marks the
# test program itself as a forked child and stops it at the next thread it
# starts. The child only calls exec: there is nothing for that check to catch.
# Options given in TSAN_OPTIONS come after these and win.
export TSAN_OPTIONS="suppressions=$top/scripts/tsan.supp:die_after_fork=0:second_deadlock_stack=1:log_path=$reports/tsan${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
cd "$build"
status=0
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" || status=$?
found=("$reports"/tsan.*)
if [ -e "${found[0]}" ]; then
  cat "${found[@]}"
  echo "tsan: ThreadSanitizer reported in ${#found[@]} process(es); the reports are in $reports" >&2
  exit 1
fi
exit "$status"
