#!/usr/bin/env bash
# Scale: the no-change analysis of $SMALL files (default 100,000) and of
# $LARGE files (default 1,000,000), 0-2 KiB each, 20 to a folder, end to end
# through corvane-cli with a snapshot row for every file. For each size:
# generates the tree under $BENCH_DIR (default $TMPDIR or /tmp), mirrors it
# once with `corvane-cli run` (which writes the snapshot), then measures
#   floor    two `find -printf` scans, one per tree
#   analyze  `corvane-cli analyze`: wall time and peak RSS
#   stall    the longest lateness of a 10 ms timer on the UI thread while the
#            state holder runs the same analysis (bench_responsiveness --analyze),
#            and the longest processor time the UI thread spent between two
#            ticks (its own work, which the load of other processes does not
#            lengthen)
# each the median of $REPS runs (default 3), and prints time and memory per
# file and how both grow from the small to the large tree (linear: the time
# per file and the bytes per file stay put). Goals: at most 300 bytes of peak
# memory per file of the two trees, stall < 50 ms. The trees (about
# 2 x 4 GiB and 2 million inodes for a million files) are deleted at the end
# unless KEEP=1. A million files take 15 to 30 minutes in all.
#   bench/million.sh               SMALL=20000 LARGE=200000 for a quick look
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
small="${SMALL:-100000}"
large="${LARGE:-1000000}"
reps="${REPS:-3}"
work="${BENCH_DIR:-${TMPDIR:-/tmp}}/corvane-million"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target corvane-cli bench_analysis bench_responsiveness -j2 >/dev/null
# Other binaries to measure (a build from before a change, or a copy that a
# rebuild cannot replace halfway through a long run).
cli="${CORVANE_CLI:-$build/src/cli/corvane-cli}"
benchbin="${BENCH_BIN_DIR:-$build/bench}"

cleanup() { [ "${KEEP:-0}" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work"
need_kib=$(( (large + small) * 2 * 6 ))   # two trees, about 6 KiB of blocks and inode per file
avail_kib=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
avail_inodes=$(df -Pi "$work" | awk 'NR == 2 {print $4}')
if [ "$avail_kib" -lt "$need_kib" ] || [ "$avail_inodes" -lt $(( (large + small) * 23 / 10 )) ]; then
  echo "not enough room under $work: need about $(( need_kib / 1048576 )) GiB and $(( (large + small) * 23 / 10 )) inodes" >&2
  exit 1
fi

now_ns() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo);" \
     "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A MS KIB FLOOR STALL WORK
for n in "$small" "$large"; do
  dir="$work/$n"
  src="$dir/source" dst="$dir/target"
  export HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_CONFIG_HOME="$dir/home/.config"
  if [ ! -f "$dir/.complete" ]; then
    rm -rf "$dir"
    mkdir -p "$HOME/Desktop" "$HOME/Documents"
    echo "generating $n files ..." >&2
    "$benchbin/bench_analysis" generate "$src" "$n" $(( n / 20 )) >/dev/null
    job=$("$cli" add million "$src" "$dst")
    echo "first run (mirror and snapshot) ..." >&2
    t0=$(now_ns)
    "$cli" run "$job" >/dev/null
    echo "  mirrored $n files in $(( ($(now_ns) - t0) / 1000000 )) ms" >&2
    echo "$job" >"$dir/job"
    touch "$dir/.complete"
  fi
  job=$(cat "$dir/job")
  floors=() times=() kibs=() stalls=() works=()
  for _ in $(seq "$reps"); do
    t0=$(now_ns)
    find "$src" -printf '%s %T@\n' >/dev/null; find "$dst" -printf '%s %T@\n' >/dev/null
    floors+=($(( ($(now_ns) - t0) / 1000000 )))
    t0=$(now_ns)
    /usr/bin/time -f '%M' -o "$work/rss" "$cli" analyze "$job" >"$work/plan"
    times+=($(( ($(now_ns) - t0) / 1000000 )))
    kibs+=($(tail -1 "$work/rss"))
    grep -q '^identical	DUMMY_STATS_' "$work/plan" || { echo "the analysis found changes" >&2; exit 1; }
    "$benchbin/bench_responsiveness" --analyze "$job" "$XDG_DATA_HOME/Corvane" >"$work/stall"
    stalls+=($(sed -n 's/.*longest stall \([0-9.]*\) ms.*/\1/p' "$work/stall"))
    works+=($(sed -n 's/.*work between ticks \([0-9.]*\) ms.*/\1/p' "$work/stall"))
  done
  FLOOR[$n]=$(printf '%s\n' "${floors[@]}" | median)
  MS[$n]=$(printf '%s\n' "${times[@]}" | median)
  KIB[$n]=$(printf '%s\n' "${kibs[@]}" | median)
  STALL[$n]=$(printf '%s\n' "${stalls[@]}" | sort -n | tail -1)
  WORK[$n]=$(printf '%s\n' "${works[@]}" | sort -n | tail -1)
  printf '== %d files (median of %d)\n' "$n" "$reps"
  printf '  floor (find, both trees)   %8d ms\n' "${FLOOR[$n]}"
  printf '  corvane-cli analyze        %8d ms   %.2f x floor, %.1f us per file\n' "${MS[$n]}" \
    "$(awk -v a="${MS[$n]}" -v b="${FLOOR[$n]}" 'BEGIN {print a / b}')" \
    "$(awk -v a="${MS[$n]}" -v n="$n" 'BEGIN {print a * 1000 / n}')"
  printf '  peak RSS                   %8d KiB  %.0f bytes per file of the two trees (goal <= 300)\n' "${KIB[$n]}" \
    "$(awk -v k="${KIB[$n]}" -v n="$n" 'BEGIN {print k * 1024 / (2 * n)}')"
  printf '  longest UI-thread stall    %8s ms   (worst of %d; goal < 50)\n' "${STALL[$n]}" "$reps"
  printf '  longest UI-thread work     %8s ms   (processor time between two ticks, worst of %d)\n' "${WORK[$n]}" "$reps"
  [ "${KEEP:-0}" = 1 ] || [ "$n" = "$large" ] || rm -rf "$dir"
done
scale=$(( large / small ))
echo "== growth from $small to $large files ($scale x the files)"
echo "  time:   $(awk -v a="${MS[$large]}" -v b="${MS[$small]}" 'BEGIN {printf "%.2f", a / b}') x" \
     "(floor $(awk -v a="${FLOOR[$large]}" -v b="${FLOOR[$small]}" 'BEGIN {printf "%.2f", a / b}') x)"
echo "  memory: $(awk -v a="${KIB[$large]}" -v b="${KIB[$small]}" 'BEGIN {printf "%.2f", a / b}') x" \
     "(bytes per file of the two trees $(awk -v k="${KIB[$small]}" -v n="$small" 'BEGIN {printf "%.0f", k * 1024 / (2 * n)}')" \
     "-> $(awk -v k="${KIB[$large]}" -v n="$large" 'BEGIN {printf "%.0f", k * 1024 / (2 * n)}');" \
     "each added file: $(awk -v a="${KIB[$large]}" -v b="${KIB[$small]}" -v n="$(( 2 * (large - small) ))" 'BEGIN {printf "%.0f", (a - b) * 1024 / n}') bytes per file of the two trees)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
