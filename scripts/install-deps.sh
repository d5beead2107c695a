#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Vekt
# needs. Safe to run again; asks nothing. Run as root (or through sudo).
#   scripts/install-deps.sh             everything: the desktop program too
#   scripts/install-deps.sh --headless  only what the engine, vekt-harvest,
#                                       vekt-demo-market and their tests need:
#                                       no WebEngine, Charts, X server or fonts
#   scripts/install-deps.sh --fuzz      the headless set, and clang with its
#                                       libFuzzer and sanitizer runtimes
#   scripts/install-deps.sh --tsan      the headless set, and glibc's debugging
#                                       symbols, so that ThreadSanitizer's
#                                       reports name glibc's own functions
#   scripts/install-deps.sh --tidy      the desktop's packages and clang-tidy
#                                       (scripts/tidy-check.sh)
#   scripts/install-deps.sh --lint      only what scripts/format-check.sh
#                                       needs: clang-format and git
set -euo pipefail

headless=(
  cmake g++ make pkg-config
  qt6-base-dev
  libcurl4-openssl-dev libssl-dev libpcre2-dev libsqlite3-dev libxlsxwriter-dev
  libminizip-dev
  libgumbo-dev libcpp-httplib-dev libgtest-dev libgmock-dev
  curl sqlite3 ca-certificates
  libpq-dev postgresql
)
desktop=(
  qt6-base-dev-tools libqt6sql6-sqlite
  qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin
  qt6-charts-dev qt6-translations-l10n
  xvfb xauth fonts-noto-cjk unzip
  dpkg-dev file
  # The window tests open the weekly report's page in headless Chromium.
  chromium
)
fuzz=(clang libclang-rt-14-dev)
tsan=(libc6-dbg)
lint=(clang-format git)
tidy=(clang-tidy)

case "${1:-}" in
  --headless) packages=("${headless[@]}") ;;
  --fuzz) packages=("${headless[@]}" "${fuzz[@]}") ;;
  --tsan) packages=("${headless[@]}" "${tsan[@]}") ;;
  --lint) packages=("${lint[@]}") ;;
  --tidy) packages=("${headless[@]}" "${desktop[@]}" "${tidy[@]}") ;;
  *) packages=("${headless[@]}" "${desktop[@]}") ;;
esac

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
