#!/usr/bin/env bash
# A harvest that meets a block and one that does not, side by side: the demo
# shop of 200 items, once plain and once with every request after the 50th
# blocked for 20 seconds. Both runs must end on their own with every listed
# item accounted for (read + failed + blocked + stopped = listed).
#
#   bench/blocked_run.sh [BUILD-DIR]      (default: build)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="$top/${1:-build}/src"
work="$(mktemp -d)"
trap 'kill "${market:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

harvest() {  # harvest NAME [market options]: prints "wall exit status counts"
  local name="$1"; shift
  "$bin/demo/vekt-demo-market" --port 0 --items 200 --seed 7 "$@" >"$work/$name.settings" &
  market=$!
  for _ in $(seq 1 100); do
    grep -q '^export VEKT_DEMO_SHOP=' "$work/$name.settings" && break
    sleep 0.1
  done
  # shellcheck disable=SC1090
  source <(grep '^export ' "$work/$name.settings")
  "$bin/cli/vekt-harvest" --init-db "$work/$name.hdb" >/dev/null
  local start end code=0
  start=$(date +%s.%N)
  "$bin/cli/vekt-harvest" --db "$work/$name.hdb" --threads 6 "$VEKT_DEMO_SHOP" >"$work/$name.log" 2>&1 || code=$?
  end=$(date +%s.%N)
  kill "$market" 2>/dev/null || true
  wait "$market" 2>/dev/null || true
  local row
  row=$(sqlite3 "$work/$name.hdb" \
    "select Status, ItemsListed, ItemsRead, ItemsFailed, ItemsBlocked, ItemsStopped,
            ItemsListed = ItemsRead + ItemsFailed + ItemsBlocked + ItemsStopped from RunInfo")
  printf '%-28s %7.1f s  exit %s  %s\n' "$name" "$(echo "$end - $start" | bc)" "$code" \
    "$(echo "$row" | awk -F'|' '{printf "%s: listed %s = read %s + failed %s + blocked %s + stopped %s (%s)", $1, $2, $3, $4, $5, $6, ($7 == 1 ? "adds up" : "DOES NOT ADD UP")}')"
}

echo "load average: $(cut -d' ' -f1 /proc/loadavg) on $(nproc) processors"
harvest "no blocks"
harvest "--block-after 50 --block-for 20" --block-after 50 --block-for 20
