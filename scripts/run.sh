#!/usr/bin/env bash
# Installs what is missing, builds, and starts vekt. When none of the three
# database files is beside the executable, an empty vektdb.hdb is made there
# first; an existing database is never overwritten.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
bin="${VEKT_BUILD_DIR:-$top/build}/src"
gui="$bin/gui"
if [ ! -e "$gui/vekt.hdb" ] && [ ! -e "$gui/PloviMetrix_rk.hdb" ] && [ ! -e "$gui/vektdb.hdb" ]; then
  "$bin/cli/vekt-harvest" --init-db "$gui/vektdb.hdb"
fi
# WebEngine refuses to start as root unless its sandbox is off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec "$gui/vekt" "$@"
