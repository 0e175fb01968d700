#!/usr/bin/env bash
# Runs ctest inside a D-Bus session: starts a throw-away gnome-keyring first.
set -euo pipefail
build=$1; shift
keyring_home=$(mktemp -d)
export HOME_FOR_KEYRING=$keyring_home
# A fresh XDG data home keeps the keyring (and the tests' settings) out of the user's own.
export XDG_DATA_HOME=$keyring_home/data XDG_CONFIG_HOME=$keyring_home/config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
if command -v gnome-keyring-daemon >/dev/null; then
  # An empty password creates no login keyring (the daemon would then ask a
  # prompter, which a headless session does not have): use a throw-away one.
  eval "$(printf 'kavoro-test-keyring' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export KAVORO_SECRET_SERVICE_AVAILABLE=1
fi
cd "$build"
status=0
ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
rm -rf "$keyring_home"
exit $status
