#!/usr/bin/env bash
# Configures and builds Kavoro in build/ (Release with debug info) using every core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVORO_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KAVORO_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "$(nproc)"
