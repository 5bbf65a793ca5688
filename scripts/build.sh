#!/usr/bin/env bash
# Configures and builds the whole project into ./build (or $CORVANE_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CORVANE_BUILD_TYPE:-RelWithDebInfo}" -DCORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
