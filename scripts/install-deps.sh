#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Vekt
# needs. Safe to run again; asks nothing. Run as root (or through sudo).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite
  qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin
  qt6-charts-dev qt6-translations-l10n
  libcurl4-openssl-dev libpcre2-dev libsqlite3-dev libxlsxwriter-dev
  libgumbo-dev libcpp-httplib-dev libgtest-dev libgmock-dev
  xvfb xauth fonts-noto-cjk curl sqlite3 unzip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is already installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
