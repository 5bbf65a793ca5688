#!/usr/bin/env bash
# Builds and runs the folder-watcher benchmark: time and memory to watch a
# tree of 100,000 files in 5,000 folders, the number of watches, and a burst
# of 10,000 rewritten files handed over as one set. The tree is generated
# once under $BENCH_DIR.
#   bench/watcher.sh [files] [folders] [burst]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
export BENCH_DIR="${BENCH_DIR:-/tmp/corvane-bench}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target bench_watcher -j2
mkdir -p "$BENCH_DIR"
"$build/bench/bench_watcher" "${1:-100000}" "${2:-5000}" "${3:-10000}"
