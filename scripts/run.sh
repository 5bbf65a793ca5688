#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# Only what it starts: the test programs are the test command's to build.
"$root/scripts/build.sh" corvane corvane-cli
build="${CORVANE_BUILD_DIR:-$root/build}"
app="$build/src/app/corvane"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found, starting Corvane under xvfb-run (a virtual X server)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app" "$@"
fi
exec "$app" "$@"
