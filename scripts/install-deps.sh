#!/usr/bin/env bash
# Installs every build, test and benchmark dependency from Debian's packages
# (with the tools that build and check the Debian package: dpkg-dev, lintian,
# desktop-file-utils, appstream).
# Idempotent: packages already present are not touched, and apt is only asked
# when something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-svg-dev
  qcoro-qt6-dev
  libsqlite3-dev libsqlitecpp-dev sqlite3
  fonts-inter fonts-jetbrains-mono fonts-firacode
  xvfb xauth trayer
  rsync time ccache
  tzdata
  libblkid-dev dosfstools
  dpkg-dev lintian desktop-file-utils appstream man-db file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  echo "install-deps: installing ${missing[*]}"
  if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

# The title typeface (Outfit) is not packaged by Debian: its TTF files come
# from the npm registry into .deps/outfit, where the build bundles them. Done
# once; without a network the build goes on and the program falls back to Inter.
root="$(cd "$(dirname "$0")/.." && pwd)"
outfit="$root/.deps/outfit"
outfit_package="@expo-google-fonts/outfit@0.4.3"
if ! ls "$outfit"/Outfit_*.ttf >/dev/null 2>&1; then
  if command -v npm >/dev/null 2>&1; then
    scratch="$(mktemp -d)"
    if (cd "$scratch" && npm pack --silent "$outfit_package" >/dev/null 2>&1); then
      mkdir -p "$outfit"
      tar -xzf "$scratch"/*.tgz -C "$scratch"
      for weight in 400Regular 600SemiBold 700Bold; do
        cp "$scratch/package/$weight/Outfit_$weight.ttf" "$outfit/"
      done
      cp "$scratch/package/LICENSE_FONT" "$outfit/OFL.txt"
      echo "install-deps: Outfit fonts fetched into $outfit"
    else
      echo "install-deps: could not fetch $outfit_package; titles will fall back to Inter" >&2
    fi
    rm -rf "$scratch"
  else
    echo "install-deps: npm not found; titles will fall back to Inter" >&2
  fi
fi
