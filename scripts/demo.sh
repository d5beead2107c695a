#!/usr/bin/env bash
# Tries Vekt on the demo marketplace: starts vekt-demo-market on 127.0.0.1,
# points every VEKT_* host setting at it, and then either
#   scripts/demo.sh [market options]            starts vekt; type the shop address
#                                               it prints into "分析店铺" and press 开始分析
#   scripts/demo.sh --cli [market options]      runs vekt-harvest on the demo shop into
#                                               vekt-demo.hdb in the build folder and
#                                               prints the run log
#   scripts/demo.sh --tls [--cli] ...           the same over https: the market makes a
#                                               test CA, and VEKT_CA_BUNDLE names it
# Market options go to vekt-demo-market (see vekt-demo-market --help), e.g.
#   scripts/demo.sh --cli --items 200 --latency-ms 20
# The marketplace stops when the program ends. Installs what is missing and
# builds first, as scripts/run.sh does (VEKT_NO_BUILD=1 skips that).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="${VEKT_BUILD_DIR:-$top/build}/src"
mode=gui
market_args=()
for arg in "$@"; do
  if [ "$arg" = --cli ]; then mode=cli; else market_args+=("$arg"); fi
done
if [ "${VEKT_NO_BUILD:-0}" != 1 ]; then
  "$top/scripts/install-deps.sh"
  "$top/scripts/build.sh"
fi

settings="$(mktemp)"
"$bin/demo/vekt-demo-market" --port 0 ${market_args[@]+"${market_args[@]}"} >"$settings" &
market=$!
trap 'kill "$market" 2>/dev/null || true; wait "$market" 2>/dev/null || true; rm -f "$settings"' EXIT
for _ in $(seq 1 100); do
  grep -q '^export VEKT_DEMO_SHOP=' "$settings" && break
  kill -0 "$market" 2>/dev/null || { echo "demo: vekt-demo-market did not start" >&2; exit 1; }
  sleep 0.1
done
# shellcheck disable=SC1090
source <(grep '^export ' "$settings")
grep '^#' "$settings" || true
echo "demo shop: $VEKT_DEMO_SHOP"
if [ -n "${VEKT_CA_BUNDLE:-}" ]; then echo "demo: the market's test CA is trusted through VEKT_CA_BUNDLE=$VEKT_CA_BUNDLE"; fi

if [ "$mode" = cli ]; then
  db="${VEKT_BUILD_DIR:-$top/build}/vekt-demo.hdb"
  [ -e "$db" ] || "$bin/cli/vekt-harvest" --init-db "$db"
  status=0
  "$bin/cli/vekt-harvest" --db "$db" "$VEKT_DEMO_SHOP" || status=$?
  echo "demo: the snapshot is in $db (sqlite3 \"$db\" 'select * from ShopList')"
  exit "$status"
else
  # vekt uses the database beside its executable; make an empty one if there is none.
  gui="$bin/gui"
  if [ ! -e "$gui/vekt.hdb" ] && [ ! -e "$gui/PloviMetrix_rk.hdb" ] && [ ! -e "$gui/vektdb.hdb" ]; then
    "$bin/cli/vekt-harvest" --init-db "$gui/vektdb.hdb"
  fi
  if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
  echo "demo: in vekt press 分析店铺, paste $VEKT_DEMO_SHOP and press 开始分析"
  "$gui/vekt"
fi
