#!/usr/bin/env bash
# End to end through corvane-cli, as a user runs it, beside its peers on the
# same trees in the same run. Rows (all by default, or the ones named):
#   nochange  `analyze` of $FILES files (default 100,000, 0-2 KiB) in about
#             $FOLDERS folders (default 5,000) against an identical target,
#             with a snapshot row for every file (every run after the first);
#             peers: two `find -printf` scans (the floor), `rsync -an --delete`
#   mirror    `run` of the same tree into an empty target; peers: rsync -a, cp -a
#   small     `run` of $SMALL_FILES files (default 20,000) of 1-64 KiB; peers: cp -a, rsync -a
#   large     `run` of 4 files of $LARGE_MIB MiB (default 256); peer: cp -a
#   rerun     `run` of an up-to-date mirror of the nochange tree (with its
#             snapshot) after 1 % of the source's files changed (every 100th
#             file gets one more byte and a new time); peer: rsync -a on the
#             same mirror and change. The mirror is made before each timed run
#             (untimed) from a copy of the tree that the row changes.
#   delete    `run` after the source of an up-to-date mirror of the nochange
#             tree lost all its files but one (the empty-source guard keeps
#             a run off a source with no file at all): every other file of
#             the target and its folders are deleted; peer: `rm -r` of the
#             target. The mirror and its snapshot are made before each timed
#             run (untimed); the source is a hard-linked copy of the tree.
# The tools take turns in every round (interleaved), after one untimed
# warm-up round; every figure is the median of $REPS rounds (default 5) with
# the peak RSS (/usr/bin/time) of that tool's median round. Our runs are
# timed with the 100 ms spacing of worker starts and again without it
# (CORVANE_WORKER_START_SPACING_MS=0), so the spacing's cost is visible. Every
# run of ours starts from a fresh store (the `add` is not timed), so the
# mirrors read and write the snapshot as a first run does; copies are checked
# with diff -rq.
# BASE_CLI=/path/to/other/corvane-cli adds that build as one more tool of
# the nochange, mirror, small and large rows, interleaved with ours, and
# prints ours / base: a change measured side by side with the build before it.
#   bench/cli.sh                      everything (about 10 minutes)
#   FILES=20000 FOLDERS=1000 REPS=1 bench/cli.sh nochange mirror   quick look
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
files="${FILES:-100000}"
folders="${FOLDERS:-5000}"
small_files="${SMALL_FILES:-20000}"
large_mib="${LARGE_MIB:-256}"
reps="${REPS:-5}"
base="${BENCH_DIR:-/tmp/corvane-bench}"
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(nochange mirror small large rerun delete)

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target corvane-cli bench_analysis bench_copy_run -j2 >/dev/null
cli="${CORVANE_CLI:-$build/src/cli/corvane-cli}"   # another build to compare with

work="$base/cli"
mkdir -p "$work"
dst="$work/target"
state="$work/state"

# Source trees, generated once and kept between invocations.
tree_of() {
  case "$1" in
    nochange|mirror|rerun|delete) echo "$base/tree-$files-$folders" ;;
    small) echo "$base/small-$small_files" ;;
    large) echo "$base/large-4x$large_mib" ;;
  esac
}
generate() {
  local row="$1" tree
  tree=$(tree_of "$row")
  [ -f "$tree/.complete" ] && return 0
  rm -rf "$tree"
  echo "generating $tree ..." >&2
  case "$row" in
    nochange|mirror|rerun|delete) "$build/bench/bench_analysis" generate "$tree/data" "$files" "$folders" >/dev/null ;;
    small) "$build/bench/bench_copy_run" small "$tree/data" "$small_files" 1000 ;;
    large) "$build/bench/bench_copy_run" large "$tree/data" 4 "$large_mib" ;;
  esac
  touch "$tree/.complete"
}

# A fresh store, report log and diagnostic log for every run of ours.
fresh_state() {
  rm -rf "$state"
  mkdir -p "$state/home/Desktop" "$state/home/Documents"
  export HOME="$state/home" XDG_DATA_HOME="$state/home/.local/share" XDG_CONFIG_HOME="$state/home/.config"
}
add_job() {  # source target -> job id
  "$cli" add bench "$1" "$2"
}

now_ns() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.2f", x / y }'; }

# timed NAME COMMAND... : runs it under /usr/bin/time, prints "ms kib".
timed() {
  local t0 ms
  t0=$(now_ns)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null
  ms=$(( ($(now_ns) - t0) / 1000000 ))
  echo "$ms $(tail -1 "$work/rss")"
}

# --- the tools of each row: "prepare" (untimed) and the timed command -------
src=""
job=""
prepare_empty() { rm -rf "$dst"; sync; }
check_copy() {
  if ! diff -rq "$src" "$dst" >/dev/null; then
    echo "$1: the copy of $src differs from its source" >&2; exit 1
  fi
}

tool_find() { timed sh -c 'find "$1" -printf "%s %T@\n"; find "$2" -printf "%s %T@\n"' _ "$src" "$dst"; }
tool_rsync_dry() { timed rsync -an --delete "$src/" "$dst/"; }
tool_analyze() { timed "$cli" analyze "$job"; }
tool_base_analyze() { timed "$BASE_CLI" analyze "$job"; }

tool_cp() { prepare_empty; timed cp -a "$src" "$dst"; check_copy cp; }
tool_rsync() { prepare_empty; timed rsync -a "$src/" "$dst/"; check_copy rsync; }
ours_run() {  # [spacing ms] [binary]
  prepare_empty; fresh_state
  local id; id=$(add_job "$src" "$dst")
  timed env ${1:+CORVANE_WORKER_START_SPACING_MS=$1} "${2:-$cli}" run "$id"
  check_copy ours
}
tool_base() { ours_run "" "$BASE_CLI"; }
tool_ours() { ours_run; }
tool_ours_nospacing() { ours_run 0; }

# The delete row: an up-to-date mirror with its snapshot, whose source then
# loses every file but one. Both tools start from the same preparation, so
# both meet the disk in the same state.
keep=""
delete_job=""
prepare_delete() {
  local delsrc="$work/delete-source"
  rm -rf "$delsrc" "$dst"; cp -al "$src" "$delsrc"; cp -a "$src" "$dst"
  fresh_state
  delete_job=$(add_job "$delsrc" "$dst")
  # One file missing in the target gives the first run a copy to make, so it
  # records every file in the snapshot, as a real mirror's first run does.
  rm "$dst/$keep"
  "$cli" run "$delete_job" >/dev/null
  find "$delsrc" -type f ! -path "$delsrc/$keep" -delete
  find "$delsrc" -mindepth 1 -type d -empty -delete
  sync
}
tool_rm() { prepare_delete; timed rm -r "$dst"; }
tool_ours_delete() {
  local delsrc="$work/delete-source"
  prepare_delete
  timed "$cli" run "$delete_job"
  if [ "$(find "$dst" -mindepth 1 | wc -l)" != "$(find "$delsrc" -mindepth 1 | wc -l)" ] || ! diff -rq "$delsrc" "$dst" >/dev/null; then
    echo "delete: the target does not mirror the source that kept one file" >&2; exit 1
  fi
}

# The rerun row: an up-to-date mirror of a copy of the tree, then 1 % of the
# copy's files change. Ours gets its snapshot from a first run (one file
# missing in the target, so that the run records every file).
rerun_src=""
changed_list=""
change_one_percent() {
  while IFS= read -r f; do printf 'x' >> "$rerun_src/$f"; done < "$changed_list"
  sync
}
prepare_mirror() {
  rm -rf "$dst"; cp -a "$rerun_src" "$dst"
}
tool_rsync_rerun() {
  prepare_mirror; change_one_percent
  timed rsync -a "$rerun_src/" "$dst/"
  diff -rq "$rerun_src" "$dst" >/dev/null || { echo "rerun: rsync's mirror differs" >&2; exit 1; }
}
ours_rerun() {  # [spacing ms]
  prepare_mirror; fresh_state
  local id; id=$(add_job "$rerun_src" "$dst")
  rm "$dst/$keep"
  "$cli" run "$id" >/dev/null
  change_one_percent
  timed env ${1:+CORVANE_WORKER_START_SPACING_MS=$1} "$cli" run "$id"
  diff -rq "$rerun_src" "$dst" >/dev/null || { echo "rerun: our mirror differs" >&2; exit 1; }
}
tool_ours_rerun() { ours_rerun; }
tool_ours_rerun_nospacing() { ours_rerun 0; }

# rounds TOOL... : one warm-up round, then $reps interleaved rounds; sets
# MS[tool] and KIB[tool] to the median time and the peak RSS of that round.
declare -A MS KIB
rounds() {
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
line() { printf '  %-34s %8s ms %9s KiB peak\n' "$1" "${MS[$2]}" "${KIB[$2]}"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo);" \
     "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for row in "${rows[@]}"; do
  generate "$row"
  src="$(tree_of "$row")/data"
  count=$(find "$src" -type f | wc -l)
  find "$src" -type f -exec cat {} + >/dev/null   # into the page cache
  case "$row" in
    nochange)
      # The target and the snapshot come from a first run of ours; rsync then
      # carries the source's exact times over, so that rsync's own dry run
      # also finds nothing to do.
      fresh_state
      prepare_empty
      job=$(add_job "$src" "$dst")
      "$cli" run "$job" >/dev/null
      rsync -a "$src/" "$dst/"
      [ "$(rsync -an --delete --out-format=%n "$src/" "$dst/" | grep -vc '/$')" = 0 ] || {
        echo "nochange: rsync still finds changes" >&2; exit 1; }
      tools=(tool_find tool_rsync_dry tool_analyze)
      [ -z "${BASE_CLI:-}" ] || tools+=(tool_base_analyze)
      rounds "${tools[@]}"
      echo "== no change, $count files with a full snapshot (corvane-cli analyze; median of $reps)"
      line "floor: two find -printf scans" tool_find
      line "rsync -an --delete" tool_rsync_dry
      line "corvane-cli analyze" tool_analyze
      if [ -n "${BASE_CLI:-}" ]; then
        line "base: corvane-cli analyze" tool_base_analyze
        echo "  ours / base:  $(ratio "${MS[tool_analyze]}" "${MS[tool_base_analyze]}")"
      fi
      echo "  ours / floor: $(ratio "${MS[tool_analyze]}" "${MS[tool_find]}")   (goal <= 1.10)"
      echo "  ours / rsync: $(ratio "${MS[tool_analyze]}" "${MS[tool_rsync_dry]}")"
      echo "  peak: $(mib "${KIB[tool_analyze]}") MiB (goal <= 40)," \
           "$(awk -v k="${KIB[tool_analyze]}" -v n="$count" 'BEGIN { printf "%.0f", k * 1024 / (2 * n) }') bytes per file of the two trees"
      ;;
    mirror|small|large)
      if [ "$row" = large ]; then tools=(tool_cp tool_ours tool_ours_nospacing)
      else tools=(tool_cp tool_rsync tool_ours tool_ours_nospacing); fi
      [ -z "${BASE_CLI:-}" ] || tools+=(tool_base)
      rounds "${tools[@]}"
      echo "== initial mirror, $count files, $(du -sm "$src" | cut -f1) MiB (corvane-cli run; median of $reps)"
      line "cp -a" tool_cp
      [ "$row" = large ] || line "rsync -a" tool_rsync
      line "corvane-cli run" tool_ours
      line "corvane-cli run, no start spacing" tool_ours_nospacing
      echo "  ours / cp:    $(ratio "${MS[tool_ours]}" "${MS[tool_cp]}")" \
           "$(case $row in mirror) echo '  (goal <= 1.30)';; small) echo '  (goal <= 1.20)';; large) echo '  (goal <= 1.15)';; esac)"
      [ "$row" = large ] || echo "  ours / rsync: $(ratio "${MS[tool_ours]}" "${MS[tool_rsync]}")" \
           "$([ $row = mirror ] && echo '  (goal <= 1.00)')"
      echo "  spacing of worker starts: $(( MS[tool_ours] - MS[tool_ours_nospacing] )) ms of ours"
      if [ -n "${BASE_CLI:-}" ]; then
        line "base: corvane-cli run" tool_base
        echo "  ours / base:  $(ratio "${MS[tool_ours]}" "${MS[tool_base]}")"
      fi
      ;;
    rerun)
      keep=$(cd "$src" && find . -type f -printf '%d %P\n' | sort -n | awk 'NR == 1 { sub(/^[0-9]+ /, ""); print }')
      rerun_src="$work/rerun-source"
      changed_list="$work/rerun-changed"
      rm -rf "$rerun_src"; cp -a "$src" "$rerun_src"
      (cd "$rerun_src" && find . -type f -printf '%P\n' | sort | awk 'NR % 100 == 0') > "$changed_list"
      rounds tool_rsync_rerun tool_ours_rerun tool_ours_rerun_nospacing
      echo "== second run, $(wc -l < "$changed_list") of $count files changed (corvane-cli run; median of $reps)"
      line "rsync -a" tool_rsync_rerun
      line "corvane-cli run" tool_ours_rerun
      line "corvane-cli run, no start spacing" tool_ours_rerun_nospacing
      echo "  ours / rsync: $(ratio "${MS[tool_ours_rerun]}" "${MS[tool_rsync_rerun]}")   (goal <= 1.50)"
      echo "  spacing of worker starts: $(( MS[tool_ours_rerun] - MS[tool_ours_rerun_nospacing] )) ms of ours"
      rm -rf "$rerun_src" "$changed_list"
      ;;
    delete)
      keep=$(cd "$src" && find . -type f -printf '%d %P\n' | sort -n | awk 'NR == 1 { sub(/^[0-9]+ /, ""); print }')
      rounds tool_rm tool_ours_delete
      echo "== deletion of $((count - 1)) files and their folders from an up-to-date mirror (corvane-cli run; median of $reps)"
      line "rm -r of the target" tool_rm
      line "corvane-cli run" tool_ours_delete
      echo "  ours / rm -r: $(ratio "${MS[tool_ours_delete]}" "${MS[tool_rm]}")   (goal <= 2.00)"
      echo "  ours: $(awk -v n="$count" -v ms="${MS[tool_ours_delete]}" 'BEGIN { printf "%.0f", (n - 1) * 1000 / ms }') files per second"
      ;;
    *) echo "unknown row $row" >&2; exit 2 ;;
  esac
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$dst" "$state" "$work/delete-source"
