#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, integration, gui).
# The tests build in build-test/ without optimisation or debug information, which
# compiles fastest; the credential-store tests need a Secret Service, so the tests run
# inside a private D-Bus session with an unlocked gnome-keyring of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export KAVORO_BUILD_DIR=${KAVORO_BUILD_DIR:-$root/build-test}
export KAVORO_BUILD_TYPE=${KAVORO_BUILD_TYPE:-Debug}
export KAVORO_CMAKE_ARGS=${KAVORO_CMAKE_ARGS:-"-DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0"}
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
exec dbus-run-session -- "$root/scripts/ctest-in-session.sh" "$KAVORO_BUILD_DIR" "$@"
