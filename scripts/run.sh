#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kavoro.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${KAVORO_BUILD_DIR:-$root/build}
if [ ! -x "$build/src/app/kavoro" ]; then
  echo "The Kavoro program itself is not built yet: only its libraries, tests and local service exist so far."
  exit 0
fi
exec "$root/scripts/run-local.sh" "$build"
