#!/usr/bin/env bash
# Installs what building, running and testing the program needs on Debian 12;
# with --package also what making and checking its Debian package needs.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libsqlite3-dev sqlite3
  libpq-dev postgresql
  mdbtools-dev mdbtools
  libicu-dev
  libxlsxwriter-dev zlib1g-dev
  poppler-utils unzip
  libbenchmark-dev
  xvfb xauth fonts-dejavu-core fonts-wine
  librsvg2-bin libqt6svg6
)
if [ "${1:-}" = --package ]; then
  packages+=(dpkg-dev file appstream lintian man-db desktop-file-utils)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
. "$(dirname "${BASH_SOURCE[0]}")/apt-wait.sh"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
