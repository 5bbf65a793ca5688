#!/usr/bin/env bash
# UI-thread responsiveness through the state holder and the folder watcher, a
# 10 ms timer on the UI thread recording its own lateness (goal < 50 ms for
# the longest stall in every case):
#   run       analysis and sync of $FILES files (default 100,000) in about
#             FILES/20 folders into an empty target
#   overflow  the watcher on a tree of $FILES files after the system's
#             notification queue overflowed: the walk of the whole tree again
#   movedin   a folder of $MOVED_FILES files (default 50,000) moved into a
#             watched tree
#   slowroot  three jobs whose every root query blocks $SLOW_MS ms (default
#             10,000; a test seam in the platform layer, as a share that
#             stopped answering): a real-time watch, a scheduled run, a drive run
# Usage: responsiveness.sh [run] [overflow] [movedin] [slowroot] (default: all)
# SKIP_BUILD=1 uses the binary already built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${FILES:-100000}"
moved="${MOVED_FILES:-50000}"
slow_ms="${SLOW_MS:-10000}"
work="${BENCH_DIR:-/tmp/corvane-bench}/responsiveness"
build="${CORVANE_BUILD_DIR:-$root/build}"
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(run overflow movedin slowroot)

if [ -z "${SKIP_BUILD:-}" ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target bench_responsiveness -j"$(nproc)" >/dev/null
fi
bin="$build/bench/bench_responsiveness"

rm -rf "$work"
mkdir -p "$work/state/home"
export HOME="$work/state/home" XDG_DATA_HOME="$work/state/home/.local/share" XDG_CONFIG_HOME="$work/state/home/.config"

for case in "${cases[@]}"; do
  case "$case" in
    run|overflow)
      if [ ! -d "$work/src" ]; then
        echo "building $files files under $work/src ..."
        mkdir -p "$work/src"
        python3 "$root/bench/make_small_tree.py" "$work/src" "$files"
        sync
      fi
      if [ "$case" = run ]; then
        echo "== analysis and sync of $files files"
        rm -rf "$work/dst"
        "$bin" "$work/src" "$work/dst" "$work/state"
      else
        echo "== overflow rescan of a watched tree of $files files"
        "$bin" --overflow "$work/src"
      fi
      ;;
    movedin)
      echo "== a folder of $moved files moved into a watched tree"
      rm -rf "$work/watched" "$work/incoming"
      mkdir -p "$work/watched" "$work/incoming"
      python3 "$root/bench/make_small_tree.py" "$work/watched" 1000
      python3 "$root/bench/make_small_tree.py" "$work/incoming" "$moved"
      sync
      "$bin" --moved-in "$work/watched" "$work/incoming"
      ;;
    slowroot)
      echo "== three jobs whose root queries block $slow_ms ms"
      rm -rf "$work/slow"
      mkdir -p "$work/slow/state"
      "$bin" --slow-root "$work/slow" "$slow_ms"
      ;;
    *) echo "unknown case: $case" >&2; exit 2 ;;
  esac
done
