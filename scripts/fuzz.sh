#!/usr/bin/env bash
# Builds the fuzz harnesses of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (or $VEKT_FUZZ_DIR) and runs each
# for SECONDS (default 30), starting from its seed corpus. Fails when any
# harness finds something: a crash, undefined behaviour, a leak, a failed
# property, one input running longer than 10 s, or more than 1024 MB in use.
# The input that did it is kept in build-fuzz/findings/, the log in
# build-fuzz/logs/; reproduce with build-fuzz/tests/fuzz/fuzz_NAME FILE.
#   scripts/fuzz.sh [SECONDS] [NAME...]    NAME: only these harnesses
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
shift || true
build="${VEKT_FUZZ_DIR:-$top/build-fuzz}"

"$top/scripts/install-deps.sh" --fuzz
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEKT_FUZZ=ON -DVEKT_SANITIZE=ON -DVEKT_GUI=OFF \
  -DVEKT_BUILD_TESTS=OFF -DVEKT_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in "$top"/tests/fuzz/corpus/*/; do names+=("$(basename "$source")"); done
fi
mkdir -p "$build/findings" "$build/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# One harness: its own growing corpus in the build folder, the committed
# seeds read-only beside it.
run_one() {
  local name="$1" corpus="$build/corpus/$1" log="$build/logs/$1.log"
  mkdir -p "$corpus"
  if "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=1024 \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
      "$corpus" "$top/tests/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz $name: nothing found ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $name: FOUND SOMETHING, see $log"
    grep -A30 -m1 -E '^==[0-9]+==|runtime error|property failed|ERROR: libFuzzer' "$log" || tail -30 "$log"
    return 1
  fi
}
export -f run_one
export build top seconds

# As many harnesses at once as there are cores.
start=$SECONDS
if printf '%s\n' "${names[@]}" | xargs -P"$(nproc)" -I{} bash -c 'run_one {}'; then
  echo "fuzz: ${#names[@]} harnesses, $seconds s each, nothing found ($((SECONDS - start)) s)"
else
  echo "fuzz: a harness found something" >&2
  exit 1
fi
