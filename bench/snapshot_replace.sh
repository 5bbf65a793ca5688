#!/usr/bin/env bash
# Builds and runs the snapshot-replace benchmark: the store's replace of a
# 100,000-row snapshot against the same rows inserted through the raw sqlite3
# C API in one transaction. Generated files go under $BENCH_DIR.
#   bench/snapshot_replace.sh [rows] [repetitions]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
export BENCH_DIR="${BENCH_DIR:-/tmp/corvane-bench}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target bench_snapshot_replace -j2
mkdir -p "$BENCH_DIR"
"$build/bench/bench_snapshot_replace" "${1:-100000}" "${2:-5}"
