#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, integration, gui).
# The credential-store tests need a Secret Service: the tests run inside a
# private D-Bus session with an unlocked gnome-keyring of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${KAVORO_BUILD_DIR:-$root/build}
export QT_QPA_PLATFORM=offscreen
exec dbus-run-session -- "$root/scripts/ctest-in-session.sh" "$build" "$@"
