#!/usr/bin/env bash
# UI-thread responsiveness during a large run through the state holder: builds
# a tree of $FILES files (default 100,000) in about FILES/20 folders, then runs
# analysis and sync of it into an empty target while a 10 ms timer on the UI
# thread records its own lateness. Prints the longest stall (goal < 50 ms).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${FILES:-100000}"
work="${BENCH_DIR:-/tmp/corvane-bench}/responsiveness"
build="${CORVANE_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_responsiveness -j"$(nproc)" >/dev/null

rm -rf "$work"
mkdir -p "$work/src" "$work/state/home"
echo "building $files files under $work/src ..."
python3 "$root/bench/make_small_tree.py" "$work/src" "$files"
sync
export HOME="$work/state/home" XDG_DATA_HOME="$work/state/home/.local/share" XDG_CONFIG_HOME="$work/state/home/.config"
"$build/bench/bench_responsiveness" "$work/src" "$work/dst" "$work/state"
