#!/usr/bin/env bash
# Renders one PNG of each dialog (new job, job settings, logs viewer, about
# and help, the questions asked before a loss) into docs/images/, off screen,
# on throw-away user folders.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/build.sh"
fi
cmake --build "$build" --target dialog_screenshots -j"$(nproc)" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tools/dialog_screenshots" "$root/docs/images"
