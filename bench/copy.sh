#!/usr/bin/env bash
# Copy speed: our engine (analysis + execution, bench_copy_run) against
# `cp -a` and `rsync -a`, each copying the same generated tree into an empty
# target, on three trees:
#   small   $SMALL_FILES files (default 20,000) of 1-64 KiB in about 1,000 folders
#   large   4 files of $LARGE_MIB MiB (default 256)
#   mixed   5,000 small files, 200 files of 256 KiB-10 MiB, 4 files of 40-80 MiB
# then a re-run of the small tree with 1 % of its files changed, ours against
# rsync (both targets start as `cp -a` copies of the unchanged tree).
# Every figure is the median of $REPS runs (default 3), warm page cache, with a
# `sync` before each timed run so no run pays for the previous one's writeback.
# Ours is also timed without the 100 ms spacing of worker starts, to show
# that spacing's share. Goals: ours < rsync on every tree, ours <= 1.3 x cp on
# the small files and <= 1.2 x cp on the large ones.
#   bench/copy.sh            (SMALL_FILES=5000 LARGE_MIB=64 REPS=1 for a quick look)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
small_files="${SMALL_FILES:-20000}"
large_mib="${LARGE_MIB:-256}"
reps="${REPS:-3}"
work="${BENCH_DIR:-/tmp/corvane-bench}/copy-$small_files-$large_mib"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_copy_run -j2 >/dev/null
bench="$build/bench/bench_copy_run"

if [ ! -f "$work/.complete" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  echo "generating trees under $work ..."
  "$bench" small "$work/small" "$small_files" 1000
  "$bench" large "$work/large" 4 "$large_mib"
  "$bench" mixed "$work/mixed"
  cp -a "$work/small" "$work/small-changed"
  "$bench" change "$work/small-changed" 1 >/dev/null
  touch "$work/.complete"
fi
# The engine's trace goes to the desktop of the user profile: keep it here.
mkdir -p "$work/home/Desktop"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
dst="$work/target"

now_ns() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.2f", x / y }'; }

run_cp() { cp -a "$1" "$dst"; }
run_rsync() { rsync -a "$1/" "$dst/"; }
run_ours() { "$bench" sync "$1" "$dst" >"$work/ours.out" || { cat "$work/ours.out"; exit 1; }; }
run_ours_nospacing() { "$bench" sync "$1" "$dst" --spacing 0 >"$work/ours.out" || { cat "$work/ours.out"; exit 1; }; }

# One timed run of `fn tree` into a target that is empty, or a cp -a copy of
# `prepare` when given; prints the wall time in ms. Full copies are checked.
timed() {
  local fn="$1" tree="$2" prepare="${3:-}" t0 ms
  rm -rf "$dst"
  if [ -n "$prepare" ]; then cp -a "$prepare" "$dst"; fi
  sync
  t0=$(now_ns); "$fn" "$tree"; ms=$(( ($(now_ns) - t0) / 1000000 ))
  if [ -z "$prepare" ] && ! diff -rq "$tree" "$dst" >/dev/null; then
    echo "$fn: the copy of $tree differs from its source" >&2; exit 1
  fi
  echo "$ms"
}

# tree [prepare] tool... -> "tool=median_ms ..." after one untimed warm-up
# round; the tools take turns in every round so that drift hits all alike.
compare() {
  local tree="$1" prepare="$2"; shift 2
  local fn
  declare -A all
  for fn in "$@"; do timed "$fn" "$tree" "$prepare" >/dev/null; done
  for _ in $(seq "$reps"); do
    for fn in "$@"; do all[$fn]+="$(timed "$fn" "$tree" "$prepare") "; done
  done
  for fn in "$@"; do
    printf '%s=%s ' "$fn" "$(printf '%s\n' ${all[$fn]} | median)"
  done
}
pick() { sed -n "s/.*\b$1=\([0-9]*\).*/\1/p" <<<"$2"; }

echo "load before: $(uptime | sed 's/.*load average/load average/')"
# Warm-up: every source tree once through the page cache.
for t in small large mixed small-changed; do cat $(find "$work/$t" -type f) >/dev/null; done

for tree in small large mixed; do
  results=$(compare "$work/$tree" "" run_cp run_rsync run_ours run_ours_nospacing)
  ours_detail=$(cat "$work/ours.out")
  cp_ms=$(pick run_cp "$results"); rsync_ms=$(pick run_rsync "$results")
  ours_ms=$(pick run_ours "$results"); nospacing_ms=$(pick run_ours_nospacing "$results")
  echo "== $tree: $(find "$work/$tree" -type f | wc -l) files, $(du -sm "$work/$tree" | cut -f1) MiB (median of $reps)"
  printf '  %-28s %7s ms\n' "cp -a" "$cp_ms" "rsync -a" "$rsync_ms" "ours" "$ours_ms" \
    "ours, no start spacing" "$nospacing_ms"
  echo "  ours, last run without spacing: $ours_detail"
  goal=$(case "$tree" in small) echo "   (goal <= 1.30)";; large) echo "   (goal <= 1.20)";; esac)
  echo "  ours / cp:    $(ratio "$ours_ms" "$cp_ms")$goal"
  echo "  ours / rsync: $(ratio "$ours_ms" "$rsync_ms")   (goal < 1.00)"
  echo "  share of the 100 ms worker-start spacing in ours: $(( ours_ms - nospacing_ms )) ms" \
       "($(awk -v a="$ours_ms" -v b="$nospacing_ms" 'BEGIN { printf "%.0f", (a - b) * 100 / a }') %)"
done

results=$(compare "$work/small-changed" "$work/small" run_rsync run_ours run_ours_nospacing)
rsync_ms=$(pick run_rsync "$results"); ours_ms=$(pick run_ours "$results")
nospacing_ms=$(pick run_ours_nospacing "$results")
echo "== re-run: small tree with 1 % of the files changed, target up to date otherwise (median of $reps)"
printf '  %-28s %7s ms\n' "rsync -a" "$rsync_ms" "ours" "$ours_ms" "ours, no start spacing" "$nospacing_ms"
echo "  ours, last run without spacing: $(cat "$work/ours.out")"
echo "  ours / rsync: $(ratio "$ours_ms" "$rsync_ms")"
echo "load after: $(uptime | sed 's/.*load average/load average/')"
rm -rf "$dst"
