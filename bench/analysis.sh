#!/usr/bin/env bash
# The change analysis against the cost of listing the two trees. Builds two
# identical trees of $FILES files (default 100,000) in about $FOLDERS folders
# (default 5,000) under $BENCH_DIR, then measures in one run, after a warm-up
# and as the median of $REPS repetitions (default 5):
#   floor   two `find DIR -printf '%s %T@\n'` scans, one per tree
#   rsync   rsync -a --delete --dry-run from one tree to the other
#   ours    SyncEngine::analyze (empty snapshot), whole process
#   ours+s  the same with a snapshot row per file (every run after the first),
#           timed inside the process: building the rows is not the analysis
# and prints the times, the ratios and our peak memory per file of the two
# trees. Goals: ours <= 1.5 x floor, ours < rsync, <= 300 bytes per file.
#   bench/analysis.sh            (FILES=20000 FOLDERS=1000 for a quick look)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
files="${FILES:-100000}"
folders="${FOLDERS:-5000}"
reps="${REPS:-5}"
work="${BENCH_DIR:-/tmp/corvane-bench}/analysis-$files-$folders"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_analysis -j2 >/dev/null
bench="$build/bench/bench_analysis"

if [ ! -f "$work/.complete" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  "$bench" generate "$work/a" "$files" "$folders"
  cp -a "$work/a" "$work/b"   # same sizes and times: nothing to do
  touch "$work/.complete"
fi
a="$work/a"
b="$work/b"

now_ms() { date +%s%3N; }
floor_run() { find "$a" -printf '%s %T@\n' >/dev/null; find "$b" -printf '%s %T@\n' >/dev/null; }
rsync_run() { rsync -a --delete --dry-run "$a/" "$b/" >/dev/null; }
ours_run() { "$bench" analyze "$a" "$b" >"$work/ours.out"; }
ours_snapshot_run() { "$bench" analyze "$a" "$b" --snapshot >"$work/ours-snapshot.out"; }
field() { sed -n "s/.*\b$1=\([0-9]*\).*/\1/p" "$2"; }

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }

measure() {  # name function -> median wall time in ms
  local fn="$1" times=() t0
  for _ in $(seq "$reps"); do
    t0=$(now_ms); "$fn"; times+=($(( $(now_ms) - t0 )))
  done
  printf '%s\n' "${times[@]}" | median
}

# Warm-up: every tool once, so all of them read from the page cache.
floor_run; rsync_run; ours_run

floor_ms=$(measure floor_run)
rsync_ms=$(measure rsync_run)
ours_ms=$(measure ours_run)
ours_snapshot_ms=$(for _ in $(seq "$reps"); do ours_snapshot_run; field ms "$work/ours-snapshot.out"; done | median)

peak=$(field peakKiB "$work/ours.out")
baseline=$(field baselineKiB "$work/ours.out")
inner=$(field ms "$work/ours.out")
peak_s=$(field peakKiB "$work/ours-snapshot.out")
baseline_s=$(field baselineKiB "$work/ours-snapshot.out")
both=$(( 2 * files ))

ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.2f", x / y }'; }
per_file() { awk -v k="$1" -v n="$2" 'BEGIN { printf "%.0f", k * 1024 / n }'; }

echo "trees: 2 x $files files in about $folders folders under $work (median of $reps, warm cache)"
printf '%-34s %8s ms\n' "floor (find, both trees)" "$floor_ms"
printf '%-34s %8s ms\n' "rsync -a --delete --dry-run" "$rsync_ms"
printf '%-34s %8s ms   (analysis alone: %s ms)\n' "ours (empty snapshot)" "$ours_ms" "$inner"
printf '%-34s %8s ms   (analysis alone)\n' "ours (snapshot of every file)" "$ours_snapshot_ms"
echo "ratio ours / floor:  $(ratio "$ours_ms" "$floor_ms")   (goal <= 1.50)"
echo "ratio ours / rsync:  $(ratio "$ours_ms" "$rsync_ms")   (goal < 1.00)"
echo "ratio ours+snapshot / floor: $(ratio "$ours_snapshot_ms" "$floor_ms")   (no goal set)"
echo "peak RSS: $peak KiB = $(per_file "$peak" "$both") bytes per file of the two trees (goal <= 300);" \
     "above the $baseline KiB before the analysis: $(per_file $(( peak - baseline )) "$both") bytes per file"
echo "with the snapshot: peak $peak_s KiB, $(per_file $(( peak_s - baseline_s )) "$both") bytes per file above the" \
     "$baseline_s KiB held before the analysis (the rows themselves)"
