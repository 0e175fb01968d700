#!/usr/bin/env bash
# Installs the Debian 12 packages Kavoro needs to build, run and test.
# Idempotent: only what is missing is installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-charts-dev qt6-webengine-dev libgl-dev
  libzxing-dev libcurl4-openssl-dev rapidjson-dev libpugixml-dev libzip-dev
  libsecret-1-dev libxlsxwriter-dev libqpdf-dev
  libcpp-httplib-dev libsqlite3-dev libssl-dev
  fonts-liberation2 fonts-dejavu
  libgtest-dev libgmock-dev libbenchmark-dev libzbar-dev
  gnome-keyring dbus dbus-x11 xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
