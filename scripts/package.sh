#!/usr/bin/env bash
# Builds the Debian package of Corvane (corvane_<version>-<release>_<arch>.deb)
# with CPack from the build tree ./build (or $CORVANE_BUILD_DIR) and prints its path.
#   scripts/package.sh [--no-build] [OUTPUT_FOLDER]
# The tree is built first (scripts/build.sh) unless --no-build says it already
# is; OUTPUT_FOLDER defaults to the build tree. Install the result with
#   sudo apt install ./corvane_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
do_build=1
output=""
for argument in "$@"; do
  case "$argument" in
    --no-build) do_build=0 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "package.sh: unknown option $argument" >&2; exit 2 ;;
    *) output="$argument" ;;
  esac
done
if [ "$do_build" = 1 ]; then
  "$root/scripts/build.sh"
fi
if [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "package.sh: $build is not a configured build tree (run scripts/build.sh)" >&2
  exit 1
fi
for tool in dpkg-shlibdeps dpkg-deb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "package.sh: $tool is missing (scripts/install-deps.sh installs dpkg-dev)" >&2
    exit 1
  fi
done
output="${output:-$build}"
mkdir -p "$output"
output="$(cd "$output" && pwd)"
# CPack's own staging goes into a scratch folder, so packages built at the same
# time (the package test and a person) never share it.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
if ! (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log" >&2
  echo "package.sh: cpack failed" >&2
  exit 1
fi
package="$(find "$scratch" -maxdepth 1 -name 'corvane_*.deb' -print -quit)"
if [ -z "$package" ]; then
  cat "$scratch/cpack.log" >&2
  echo "package.sh: cpack made no package" >&2
  exit 1
fi
mv -f "$package" "$output/"
echo "$output/$(basename "$package")"
