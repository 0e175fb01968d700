#!/usr/bin/env bash
# Configures and builds Kavoro using every core.
#   KAVORO_BUILD_DIR   build folder (default: build/)
#   KAVORO_BUILD_TYPE  CMake build type (default: RelWithDebInfo)
#   KAVORO_CMAKE_ARGS  further arguments for CMake
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVORO_BUILD_DIR:-$root/build}
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KAVORO_BUILD_TYPE:-RelWithDebInfo} ${KAVORO_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
