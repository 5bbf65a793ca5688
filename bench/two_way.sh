#!/usr/bin/env bash
# What a two-way job costs next to a one-way job on the same files, end to
# end through corvane-cli. Rows (both by default, or the ones named):
#   nochange  `analyze` of $FILES files (default 100,000, 0-2 KiB) in about
#             $FOLDERS folders (default 5,000) against an identical B, each
#             job with a snapshot row for every file: the one-way job, then
#             the two-way job on the same two folders (same store)
#   join      the first run of $JOIN_FILES files (default 20,000, 0-2 KiB, in
#             $JOIN_FOLDERS folders, default 1,000): the one-way job into an
#             empty B, against the two-way job whose A and B each hold half
#             of them (every second file of the listing), which it joins
# The two kinds take turns in every round (interleaved), after one untimed
# warm-up round; every figure is the median of $REPS rounds (default 5) with
# the peak RSS (/usr/bin/time) of that median round. Each `join` run starts
# from a fresh store and fresh folders (hard-linked from the generated tree;
# not timed) and is checked with diff -r.
# Goals: nochange two-way <= 1.15 x the time and <= 1.2 x the peak memory of
# one-way; join two-way <= 1.2 x the time of one-way.
#   bench/two_way.sh                                   both rows
#   FILES=20000 FOLDERS=1000 REPS=3 bench/two_way.sh   quick look
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
files="${FILES:-100000}"
folders="${FOLDERS:-5000}"
join_files="${JOIN_FILES:-20000}"
join_folders="${JOIN_FOLDERS:-1000}"
reps="${REPS:-5}"
base="${BENCH_DIR:-/tmp/corvane-bench}"
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(nochange join)

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target corvane-cli bench_analysis -j2 >/dev/null
cli="${CORVANE_CLI:-$build/src/cli/corvane-cli}"

work="$base/two-way"
mkdir -p "$work"
state="$work/state"

generated() {  # files folders -> the tree, generated once and kept
  local tree="$base/tree-$1-$2"
  if [ ! -f "$tree/.complete" ]; then
    rm -rf "$tree"
    echo "generating $tree ..." >&2
    "$build/bench/bench_analysis" generate "$tree/data" "$1" "$2" >/dev/null
    touch "$tree/.complete"
  fi
  echo "$tree/data"
}

fresh_state() {
  rm -rf "$state"
  mkdir -p "$state/home/Desktop" "$state/home/Documents"
  export HOME="$state/home" XDG_DATA_HOME="$state/home/.local/share" XDG_CONFIG_HOME="$state/home/.config"
}

now_ns() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.2f", x / y }'; }
timed() {  # COMMAND... -> "ms kib"
  local t0 ms
  t0=$(now_ns)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null
  ms=$(( ($(now_ns) - t0) / 1000000 ))
  echo "$ms $(tail -1 "$work/rss")"
}

declare -A MS KIB
rounds() {  # TOOL... : warm-up, then $reps interleaved rounds
  local tool r
  declare -A all
  for tool in "$@"; do "$tool" >/dev/null; done
  for r in $(seq "$reps"); do
    for tool in "$@"; do all[$tool]+="$("$tool")"$'\n'; done
  done
  for tool in "$@"; do
    local m; m=$(printf '%s' "${all[$tool]}" | awk '{print $1}' | median)
    MS[$tool]=$m
    KIB[$tool]=$(printf '%s' "${all[$tool]}" | awk -v m="$m" '$1 == m {print $2; exit}')
  done
}
line() { printf '  %-30s %8s ms %9s KiB peak\n' "$1" "${MS[$2]}" "${KIB[$2]}"; }

# --- nochange ----------------------------------------------------------------
one=""
two=""
tool_analyze_one() { timed "$cli" analyze "$one"; }
tool_analyze_two() { timed "$cli" analyze "$two"; }

nochange() {
  local src b="$work/b"
  src=$(generated "$files" "$folders")
  find "$src" -type f -exec cat {} + >/dev/null
  fresh_state
  rm -rf "$b"
  # Both snapshots come from a run that copies something, so each records
  # every file as a first run does.
  one=$("$cli" add one-way "$src" "$b")
  "$cli" run "$one" >/dev/null
  two=$("$cli" add two-way "$src" "$b" --two-way)
  local first; first=$(cd "$b" && find . -type f -printf '%P\n' -quit)
  rm "$b/$first"
  "$cli" run "$two" >/dev/null
  for job in "$one" "$two"; do
    [ "$("$cli" analyze "$job" | grep -vc '^identical')" = 0 ] || {
      echo "nochange: job $job finds changes" >&2; exit 1; }
  done
  rounds tool_analyze_one tool_analyze_two
  echo "== no change, $(find "$src" -type f | wc -l) files with a full snapshot (corvane-cli analyze; median of $reps)"
  line "one-way job" tool_analyze_one
  line "two-way job" tool_analyze_two
  echo "  two-way / one-way: time $(ratio "${MS[tool_analyze_two]}" "${MS[tool_analyze_one]}") (goal <= 1.15)," \
       "peak memory $(ratio "${KIB[tool_analyze_two]}" "${KIB[tool_analyze_one]}") (goal <= 1.20)"
  rm -rf "$b"
}

# --- join --------------------------------------------------------------------
join_src=""
tool_first_one() {
  local a="$work/join-a" b="$work/join-b"
  rm -rf "$a" "$b"; cp -al "$join_src" "$a"; fresh_state; sync
  local id; id=$("$cli" add one-way "$a" "$b")
  timed "$cli" run "$id"
  diff -r "$a" "$b" >/dev/null || { echo "join: the one-way copy differs" >&2; exit 1; }
}
tool_first_two() {
  local a="$work/join-a" b="$work/join-b"
  rm -rf "$a" "$b"; cp -al "$join_src" "$a"; cp -al "$join_src" "$b"
  # Every second file of the listing only in A, the others only in B.
  (cd "$a" && find . -type f -printf '%P\n' | sort | awk 'NR % 2 == 0' | xargs -d '\n' rm)
  (cd "$b" && find . -type f -printf '%P\n' | sort | awk 'NR % 2 == 1' | xargs -d '\n' rm)
  fresh_state; sync
  local id; id=$("$cli" add two-way "$a" "$b" --two-way)
  timed "$cli" run "$id"
  { diff -r "$a" "$b" >/dev/null && diff -r "$a" "$join_src" >/dev/null; } || {
    echo "join: the joined trees differ" >&2; exit 1; }
}

join() {
  join_src=$(generated "$join_files" "$join_folders")
  find "$join_src" -type f -exec cat {} + >/dev/null
  rounds tool_first_one tool_first_two
  echo "== first run, $(find "$join_src" -type f | wc -l) files (corvane-cli run; median of $reps)"
  line "one-way into an empty B" tool_first_one
  line "two-way joining two halves" tool_first_two
  echo "  two-way / one-way: time $(ratio "${MS[tool_first_two]}" "${MS[tool_first_one]}") (goal <= 1.20)"
  rm -rf "$work/join-a" "$work/join-b"
}

echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for row in "${rows[@]}"; do
  case "$row" in
    nochange) nochange ;;
    join) join ;;
    *) echo "unknown row $row" >&2; exit 2 ;;
  esac
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$state"
