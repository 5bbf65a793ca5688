#!/usr/bin/env bash
# The first run of a two-way job over two identical trees: every file is
# alike in size and time on both sides and new to the job, so the analysis
# reads both copies of each before it records them as in sync. Rows (both by
# default, or the ones named):
#   small     $FILES files (default 20,000) in $FOLDERS folders (default
#             1,000), 10 MiB in all ($SMALL_MIB)
#   large     the same number of files, 2 GiB in all ($LARGE_MIB)
# B is a copy of A (cp -a: same bytes, same times, its own blocks). Tools,
# interleaved in every round after one untimed warm-up round, medians of
# $REPS rounds (default 3) with the peak RSS (/usr/bin/time) of the median
# round:
#   ours      `corvane-cli run` of a two-way job added for the two folders
#             (a fresh store each time; the `add` is not timed)
#   diff -rq  one process that reads and compares every pair byte by byte
#             (GNU diff stops at a pair's first difference, as cmp does): the
#             floor
#   unison    `unison A B -batch` with no archive (a fresh HOME each time):
#             a two-way peer that fingerprints both replicas on its first run
# and once per row, outside the rounds, `cmp -s` over the same pairs, two at
# a time (xargs -P2, as our comparison reads on two threads): one process
# per pair, so it mostly measures process starts (only with CMP=1: 351 s for
# the 20,000 pairs on the loaded development machine).
# unison is installed from Debian when missing. Both trees stay in the page
# cache (4 GiB for `large`): the figures are the reading and comparing, not
# the disk. Every run of ours is checked: nothing copied, no conflict copy,
# every file recorded. The trees are deleted at the end; `large` needs about
# 4.2 GiB free under $BENCH_DIR (default /tmp/corvane-bench).
#   bench/first_join.sh                         both rows
#   REPS=1 bench/first_join.sh small            quick look
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
files="${FILES:-20000}"
folders="${FOLDERS:-1000}"
small_mib="${SMALL_MIB:-10}"
large_mib="${LARGE_MIB:-2048}"
reps="${REPS:-3}"
base="${BENCH_DIR:-/tmp/corvane-bench}"
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(small large)

if ! command -v unison >/dev/null 2>&1; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "installing unison ..." >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y --no-install-recommends unison >/dev/null \
    || { $sudo apt-get update >/dev/null && $sudo apt-get install -y --no-install-recommends unison >/dev/null; }
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target corvane-cli -j2 >/dev/null
cli="${CORVANE_CLI:-$build/src/cli/corvane-cli}"

work="$base/first-join"
mkdir -p "$work"
state="$work/state"
a="$work/a"
b="$work/b"
pairs="$work/pairs"

generate() {  # MIB: A with $files files of $MIB MiB in all, B a copy of it
  rm -rf "$a" "$b"
  echo "generating $files files, $1 MiB ..." >&2
  python3 - "$a" "$files" "$folders" "$1" <<'EOF'
import os, random, sys
root, files, folders, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(29)
average = mib * 1024 * 1024 // files
for i in range(files):
    folder = os.path.join(root, f"d{(i % folders) // 100:02d}", f"s{i % folders:04d}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"f{i:06d}.dat"), "wb") as f:
        f.write(rng.randbytes(rng.randint(0, 2 * average)))
EOF
  cp -a "$a" "$b"
  (cd "$a" && find . -type f -printf '%P\0') > "$pairs"
  cat "$pairs" | (cd "$a" && xargs -0 cat) >/dev/null
  cat "$pairs" | (cd "$b" && xargs -0 cat) >/dev/null
}

fresh_home() {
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

tool_ours() {
  fresh_home
  local id; id=$("$cli" add join "$a" "$b" --two-way)
  timed "$cli" run "$id"
  local recorded; recorded=$("$cli" analyze "$id" | grep -vc '^identical' || true)
  [ "$recorded" = 0 ] || { echo "ours: the second look still finds $recorded changes" >&2; exit 1; }
  [ -z "$(find "$a" "$b" -name '*conflicto*' -print -quit)" ] || { echo "ours: a conflict copy" >&2; exit 1; }
}
tool_diff() { timed diff -rq "$a" "$b"; }
tool_cmp() {
  # cmp exits 1 on a difference, which xargs turns into 123: the trees are equal.
  timed sh -c 'xargs -0 -P2 -I{} cmp -s "$1/{}" "$2/{}" < "$3"' _ "$a" "$b" "$pairs"
}
tool_unison() {
  fresh_home
  timed unison "$a" "$b" -batch -silent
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
line() { printf '  %-36s %8s ms %9s KiB peak\n' "$1" "${MS[$2]}" "${KIB[$2]}"; }

row() {  # NAME MIB
  generate "$2"
  rounds tool_ours tool_diff tool_unison
  local cmp_once="- -"
  [ "${CMP:-0}" = 0 ] || cmp_once=$(tool_cmp)
  echo "== $1: first two-way run over two identical trees of $(tr -cd '\0' < "$pairs" | wc -c) files," \
       "$(find "$a" -type f -printf "%s\n" | awk "{s += \$1} END {printf \"%.0f\", s / 1048576}") MiB each (median of $reps)"
  line "corvane-cli run (two-way, no snapshot)" tool_ours
  line "diff -rq (floor)" tool_diff
  line "unison -batch, no archive" tool_unison
  echo "  ours / floor: $(ratio "${MS[tool_ours]}" "${MS[tool_diff]}"), ours / unison:" \
       "$(ratio "${MS[tool_ours]}" "${MS[tool_unison]}")"
  if [ "$cmp_once" != "- -" ]; then
    printf '  %-36s %8s ms %9s KiB peak (once)\n' "cmp -s per pair, two at a time" ${cmp_once}
    echo "  ours / cmp per pair: $(ratio "${MS[tool_ours]}" "${cmp_once%% *}")"
  fi
  rm -rf "$a" "$b" "$pairs"
}

echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in "${rows[@]}"; do
  case "$r" in
    small) row small "$small_mib" ;;
    large) row large "$large_mib" ;;
    *) echo "unknown row $r" >&2; exit 2 ;;
  esac
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$state" "$work"
