#!/usr/bin/env bash
# The dashboard's responsiveness through the real window: a tree of $FILES
# small files (default 100,000) is synchronised from the run button while a
# 10 ms UI timer records its lateness (goal: longest stall < 50 ms), then the
# console is given $LINES lines (default 200,000) and scrolled through,
# painting every step (goal: every frame < 16 ms). Runs under Xvfb when there
# is no display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${FILES:-100000}"
lines="${LINES:-200000}"
work="${BENCH_DIR:-/tmp/corvane-bench}/dashboard"
build="${CORVANE_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_dashboard -j"$(nproc)" >/dev/null

rm -rf "$work"
mkdir -p "$work/src" "$work/state/home"
echo "building $files files under $work/src ..."
python3 "$root/bench/make_small_tree.py" "$work/src" "$files"
sync
export HOME="$work/state/home" XDG_DATA_HOME="$work/state/home/.local/share" XDG_CONFIG_HOME="$work/state/home/.config"
run=("$build/bench/bench_dashboard" "$work/src" "$work/dst" "$work/state" "$lines")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
else
  "${run[@]}"
fi
