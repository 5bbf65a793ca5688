#!/usr/bin/env bash
# Renders the dashboard's main states (empty, jobs idle, analysing, syncing,
# paused, incident drawer open) to docs/images/*.png through the real window,
# state holder, store and engine, on the offscreen platform (no display needed),
# then one picture of each dialog (scripts/screenshots-dialogs.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  "$root/scripts/build.sh"
fi
cmake --build "$build" --target corvane_screenshots -j"$(nproc)"
QT_QPA_PLATFORM=offscreen "$build/tools/corvane_screenshots" "$root/docs/images"
"$root/scripts/screenshots-dialogs.sh"
