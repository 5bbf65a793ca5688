#!/usr/bin/env bash
# The Debian package as a person gets it: built from this build tree by
# scripts/package.sh (no second compile), checked by lintian (no errors; the
# warnings are printed), desktop-file-validate and appstreamcli, unpacked
# into a temporary root, and both programs started from there.
# Usage: check_package.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
desktop_pid=""
cleanup() {
  if [ -n "$desktop_pid" ] && kill -0 "$desktop_pid" 2>/dev/null; then
    kill -KILL "$desktop_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in lintian desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps file man; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

deb="$(CORVANE_BUILD_DIR="$build" "$root/scripts/package.sh" --no-build "$work")"
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"

# Control fields: the libraries come from the binaries.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for needed in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libqt6network6 libsqlite3-0; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed"
done

# lintian: errors fail the check, warnings are listed.
if ! lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>"$work/lintian.err"; then
  cat "$work/lintian.txt" "$work/lintian.err" >&2
  fail "lintian found errors"
fi
echo "lintian: $(grep -c '^W: ' "$work/lintian.txt" || true) warnings, $(grep -c '^I: ' "$work/lintian.txt" || true) notes"
grep -E '^(W|I): ' "$work/lintian.txt" || true

unpacked="$work/root"
dpkg-deb -x "$deb" "$unpacked"
usr="$unpacked/usr"
for file in bin/corvane bin/corvane-cli \
            share/corvane/assets/cvicon.ico share/corvane/assets/img/Logo_Cuadrado_Negro.png \
            share/applications/corvane.desktop share/metainfo/com.velmont.Corvane.metainfo.xml \
            share/icons/hicolor/scalable/apps/corvane.svg \
            share/man/man1/corvane.1.gz share/man/man1/corvane-cli.1.gz \
            share/bash-completion/completions/corvane-cli \
            share/doc/corvane/copyright share/doc/corvane/changelog.Debian.gz; do
  [ -f "$usr/$file" ] || fail "the package lacks /usr/$file"
done
for size in 16 22 24 32 48 64 128 256 512; do
  icon="$usr/share/icons/hicolor/${size}x${size}/apps/corvane.png"
  file -b "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon is not a $size px PNG: $(file -b "$icon")"
done
echo "files: $(find "$unpacked" -type f | wc -l) in the package"

desktop-file-validate "$usr/share/applications/corvane.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/com.velmont.Corvane.metainfo.xml" || fail "appstreamcli validate"
for page in corvane corvane-cli; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done

# The unpacked programs, on throw-away user folders.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
unset XDG_RUNTIME_DIR
mkdir -p "$HOME"
export PATH="$usr/bin:$PATH"
help="$(corvane-cli --help)" || fail "corvane-cli --help"
[[ "$help" == "Usage: corvane-cli"* ]] || fail "corvane-cli --help printed: $help"

# The man page and the completion know every command and field the help names.
commands="$(sed -n '/^Commands:/,/^$/p' <<<"$help" | grep -oE '^  [a-z-]+' | tr -d ' ')"
fields="$(sed -n '/^Fields for set:/,/^$/p' <<<"$help" | sed 's/^Fields for set://' | sed -n '1,/\.$/p' \
          | tr ',.' '  ' | tr -s ' \n' '\n' | grep -vE '^$')"
[ "$(wc -w <<<"$commands")" -ge 8 ] && [ "$(wc -w <<<"$fields")" -ge 18 ] || fail "could not read the help text"
manual="$(zcat "$usr/share/man/man1/corvane-cli.1.gz" | sed 's/\\-/-/g')"
for word in $commands $fields; do
  grep -qw -- "$word" <<<"$manual" || fail "the man page does not name $word"
done

# The completion, as bash runs it for a person typing.
# shellcheck source=/dev/null
source "$usr/share/bash-completion/completions/corvane-cli"
complete_line() {  # the replies for a line typed up to its end
  local line="$1"
  COMP_LINE="$line" COMP_POINT=${#line}
  read -r -a COMP_WORDS <<<"$line"
  [[ "$line" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _corvane_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
[ "$(complete_line 'corvane-cli ' | sort)" = "$(printf '%s\n' $commands | sort)" ] \
  || fail "completion of commands: $(complete_line 'corvane-cli ' | tr '\n' ' ')"
set_fields="$(complete_line 'corvane-cli set 1 ' | sed 's/=$//')"
[ "$set_fields" = "$(printf '%s\n' $fields | sort)" ] || fail "completion of fields: $(tr '\n' ' ' <<<"$set_fields")"
[ "$(complete_line 'corvane-cli set 1 propagateDel' | tr '\n' ' ')" = "propagateDeletions= " ] || fail "completion of a field"
COMP_WORDBREAKS="\"'@><;|&(:="
[ "$(complete_line 'corvane-cli set 1 propagateDeletions=' | tr '\n' ' ')" = "false true " ] || fail "completion of a value"
COMP_WORDBREAKS="\"'@><;|&(:"
[ "$(complete_line 'corvane-cli set 1 scheduleType=we' | tr '\n' ' ')" = "scheduleType=weekly " ] \
  || fail "completion of a value without = as a word break"
[ "$(complete_line 'corvane-cli set 1 conflictRule=ov' | tr '\n' ' ')" = "conflictRule=overwriteAlways " ] \
  || fail "completion of a conflict rule"
[ -z "$(complete_line 'corvane-cli run ')" ] || fail "completion offered job ids before there was a store"
[ ! -e "$XDG_DATA_HOME/Corvane/corvane.sqlite" ] || fail "completion made the store"
ids="$(corvane-cli list | cut -f1 | sort)"
[ -n "$ids" ] || fail "corvane-cli list gave no jobs"
[ "$(complete_line 'corvane-cli run ')" = "$ids" ] || fail "completion of job ids: $(complete_line 'corvane-cli run ' | tr '\n' ' ')"
corvane-cli add "Completado" "$work/a" "$work/b" >/dev/null
[ "$(complete_line 'corvane-cli show ' | wc -l)" -eq $(($(wc -l <<<"$ids") + 1)) ] || fail "a new job's id is not offered"

# The desktop program from the unpacked root: it finds its assets there,
# holds its store, hands a second start over, and ends on SIGTERM.
QT_QPA_PLATFORM=offscreen corvane >"$work/desktop.out" 2>"$work/desktop.err" &
desktop_pid=$!
lock="$XDG_DATA_HOME/Corvane/corvane-desktop.lock"
for _ in $(seq 1 150); do
  [ -s "$lock" ] && break
  kill -0 "$desktop_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$desktop_pid" 2>/dev/null || { cat "$work/desktop.err" >&2; fail "corvane ended at start-up"; }
[ -s "$lock" ] || fail "corvane did not take its store"
second="$(QT_QPA_PLATFORM=offscreen timeout 30 corvane)" || fail "the second corvane did not end with 0"
[[ "$second" == "Corvane ya está abierto (proceso $desktop_pid)"* ]] || fail "the second corvane said: $second"
sleep 1
kill -0 "$desktop_pid" 2>/dev/null || { cat "$work/desktop.err" >&2; fail "corvane ended by itself"; }
kill -TERM "$desktop_pid"
status=0
wait "$desktop_pid" || status=$?
desktop_pid=""
# SIGTERM goes through the shutdown sequence, which ends with 0 (143: the
# signal cut the program off).
[ "$status" = 0 ] || fail "corvane ended with $status on SIGTERM"
if grep -q "no se pudo leer el icono" "$work/desktop.err"; then
  cat "$work/desktop.err" >&2
  fail "the installed corvane did not find its assets"
fi
echo "package check passed"
