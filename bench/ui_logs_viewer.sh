#!/usr/bin/env bash
# The logs viewer on a long history: writes a report log of $REPORTS reports
# (default 100,000) into a throw-away HOME, opens the viewer off screen and
# prints the time until the newest report is in view and the longest stall of
# a 10 ms timer on the UI thread (goal: about 1 s, < 100 ms). With PEERS=1
# also the floor (reading and decoding the file alone) and a QPlainTextEdit
# filled on the UI thread.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
reports="${REPORTS:-100000}"
build="${CORVANE_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_ui_logs_viewer -j"$(nproc)" >/dev/null
args=("$reports")
if [ "${PEERS:-0}" = "1" ]; then args+=(--peers); fi
QT_QPA_PLATFORM=offscreen "$build/bench/bench_ui_logs_viewer" "${args[@]}"
