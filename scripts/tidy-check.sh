#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy (the bugprone-* and
# performance-* checks) over every source of src/, with the compile commands
# of the build folder (VEKT_BUILD_DIR, default build/; configured here when it
# has none). Any finding fails the check; each is printed with its place.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh" --tidy
build="${VEKT_BUILD_DIR:-$top/build}"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi
# The generated headers (schema text, Qt's moc and uic output) are made by the build.
cmake --build "$build" -j"$(nproc)" >/dev/null
clang-tidy --version | head -2

# The sources of src/ that the build compiles; moc's generated files are
# not ours to change.
mapfile -t files < <(python3 - "$build/compile_commands.json" "$top/src/" <<'PY'
import json, sys
commands, src = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(commands)):
    f = entry["file"]
    if f.startswith(src) and "_autogen" not in f and f not in seen:
        seen.add(f)
        print(f)
PY
)
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
printf '%s\n' "${files[@]}" |
  xargs -r -n 8 -P "$(nproc)" clang-tidy -p "$build" --quiet 2>/dev/null >"$out" || true
findings="$(grep -c ': warning: \|: error: ' "$out" || true)"
if [ "$findings" -eq 0 ]; then
  echo "tidy: ${#files[@]} sources pass the bugprone-* and performance-* checks"
  exit 0
fi
grep -A3 ': warning: \|: error: ' "$out" | head -400
echo "tidy: $findings findings in ${#files[@]} sources" >&2
exit 1
