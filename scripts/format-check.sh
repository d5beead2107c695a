#!/usr/bin/env bash
# Checks that clang-format, with the repository's .clang-format, leaves every
# tracked .cpp and .h file as it is. Names each file it would change, with
# the change, and fails when there is one; `clang-format -i FILE` fixes it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh" --lint
cd "$top"
clang-format --version

# The files clang-format would change, one a line, checked as many at once as
# there are cores.
differing="$(git ls-files -z -- '*.cpp' '*.h' |
  xargs -0 -r -n 16 -P "$(nproc)" sh -c \
    'for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh |
  sort)"
checked="$(git ls-files -- '*.cpp' '*.h' | wc -l)"
if [ -z "$differing" ]; then
  echo "format: all $checked files are as clang-format leaves them"
  exit 0
fi
while IFS= read -r f; do
  echo "format: $f differs from what clang-format makes of it:"
  clang-format "$f" | diff -u --label "$f" --label "$f (clang-format)" "$f" - | head -40 || true
done <<<"$differing"
echo "format: $(wc -l <<<"$differing") of $checked files differ; run clang-format -i on each:" >&2
sed 's/^/  /' <<<"$differing" >&2
exit 1
