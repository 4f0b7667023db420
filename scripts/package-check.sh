#!/usr/bin/env bash
# Proves the Debian package on this machine: makes it (scripts/package.sh),
# checks it with lintian (an error fails) and its desktop entry with
# desktop-file-validate, installs it with apt-get, runs the installed program
# (--version, a demo register, and the window on an X server of its own,
# started from a terminal and as the desktop entry starts it: each must open
# its register, print nothing on standard error and close with exit code 0
# on SIGTERM), then purges it together with the packages apt installed for
# it alone, and nothing else.
# It installs and removes system packages: it runs as root, or, when told
# with --sudo, through sudo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if [ "${1:-}" != --sudo ]; then
    echo "package-check.sh installs and removes system packages: run it as root, or with --sudo" >&2
    exit 2
  fi
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

fail() { echo "package check: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status} ${binary:Package}\n' | awk '$3 == "installed" { print $4 }' | sort; }

. "$root/scripts/apt-wait.sh"

# The check installs the package it makes and purges it at the end: over an
# installed pupil-register it would take the user's away with it.
if dpkg-query -W -f='${Status}' pupil-register 2>/dev/null | grep -q "ok installed"; then
  fail "pupil-register $(dpkg-query -W -f='${Version}' pupil-register) is installed on this machine already, and the check, which installs its own package and purges it at the end, would remove it: remove it first with «${sudo:+sudo }apt-get purge pupil-register», then run the check again"
fi

bash "$root/scripts/package.sh"
cd "$root"
deb="$(ls build-package/pupil-register_*_amd64.deb)"
version="$(dpkg-deb -f "$deb" Version)"

echo "== lintian $deb"
lint=0
lintian --fail-on error "$deb" >"$root/build-package/lintian.log" 2>&1 || lint=$?
grep -v "running with root privileges" "$root/build-package/lintian.log" || true
[ "$lint" -eq 0 ] || fail "lintian found errors"

work="$(mktemp -d -t pupil-register-package.XXXXXX)"
before="$work/packages-before"
installed >"$before"
# What is installed now and was not before.
added() { installed | comm -13 "$before" -; }
# The packages this check installed: the package, and what apt installed
# for it (marked as installed automatically), written down once installed.
ours="$work/ours"
: >"$ours"
xvfb=""
cleanup() {
  local status=$? left
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
  if grep -qx pupil-register "$ours" 2>/dev/null || dpkg-query -W -f='${Status}' pupil-register 2>/dev/null | grep -q "ok installed"; then
    echo "== apt-get purge pupil-register"
    apt_get purge -y -qq pupil-register >/dev/null
  fi
  # Of what would go now as no longer needed, only what came with the
  # package: another package's leftovers are not this check's to remove.
  local gone=() p
  while read -r p; do
    grep -qx "$p" "$ours" && gone+=("$p")
  done < <($sudo apt-get autoremove --purge -s 2>/dev/null | awk '$1 == "Purg" || $1 == "Remv" { print $2 }' | sed 's/:.*//')
  if [ ${#gone[@]} -gt 0 ]; then
    echo "== apt-get purge (installed for the package) ${gone[*]}"
    apt_get purge -y -qq "${gone[@]}" >/dev/null
  fi
  left="$(installed | grep -xF -f "$ours" || true)"
  if [ -n "$left" ]; then
    echo "package check: still installed after the purge: $left" >&2
    status=1
  fi
  if [ -n "$(comm -23 "$before" <(installed))" ]; then
    echo "package check: packages installed before the check are gone:" >&2
    comm -23 "$before" <(installed) >&2
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

echo "== apt-get install ./$deb"
apt_get install -y -qq "./$deb" >/dev/null
auto="$(apt-mark showauto | sed 's/:.*//' | sort -u)"
{ echo pupil-register; added | sed 's/:.*//' | grep -xF -f <(echo "$auto") || true; } | sort -u >"$ours"
echo "installed: $(tr '\n' ' ' <"$ours")"

for f in /usr/bin/pupil-register /usr/share/applications/pupil-register.desktop \
         /usr/share/icons/hicolor/scalable/apps/pupil-register.svg \
         /usr/share/icons/hicolor/48x48/apps/pupil-register.png \
         /usr/share/man/man1/pupil-register.1.gz /usr/share/man/ru/man1/pupil-register.1.gz \
         /usr/share/doc/pupil-register/copyright /usr/share/doc/pupil-register/changelog.gz; do
  [ -f "$f" ] || fail "$f is not installed"
done
ls /usr/share/metainfo/*pupil_register.metainfo.xml >/dev/null || fail "no metainfo installed"
for page in /usr/share/man/man1/pupil-register.1.gz /usr/share/man/ru/man1/pupil-register.1.gz; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$page: $warnings"
done

echo "== pupil-register --version"
shown="$(pupil-register --version)"
echo "$shown"
[ "$shown" = "pupil-register $version" ] || fail "--version printed «$shown», not «pupil-register $version»"

echo "== pupil-register --new-register --demo 10"
(cd "$work" && pupil-register --new-register --demo 10)
[ "$(sqlite3 "$work/База.mdb" 'select count(*) from BD')" = 10 ] || fail "the demo register has not 10 pupils"

echo "== desktop-file-validate"
entry=/usr/share/applications/pupil-register.desktop
said="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate: $said"

# The window on an X server of the check's own, in a session's surroundings:
# a home and a private runtime folder.
display_file="$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1400x1000x24 3>"$display_file" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
display=":$(head -n1 "$display_file")"
mkdir -m 700 "$work/runtime" "$work/home"

# Runs the installed program in a folder with these arguments until it holds
# its register open, then ends it by SIGTERM: it must have printed nothing
# on standard error and end with exit code 0.
window() {
  local dir="$1" register="$2"; shift 2
  (cd "$dir" && exec env -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME DISPLAY="$display" \
     QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" pupil-register "$@") \
    >"$work/window.out" 2>"$work/window.err" &
  local pid=$! opened=""
  for _ in $(seq 300); do
    if ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF -- "-> $register"; then opened=yes; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  if [ -z "$opened" ] || ! kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    cat "$work/window.err" >&2
    fail "pupil-register $*: the window did not open $register"
  fi
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/window.err" >&2; fail "pupil-register $*: exit code $status on SIGTERM"; }
  [ ! -s "$work/window.err" ] || { cat "$work/window.err" >&2; fail "pupil-register $*: printed on standard error"; }
  echo "opened $register, printed nothing on standard error, closed with exit code 0"
}

echo "== the window from a terminal, on the working folder's register"
window "$work" "$work/База.mdb"

echo "== the window as the desktop entry starts it, on the documents' register"
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
read -r -a exec_words <<<"$exec_line"
[ "${exec_words[0]}" = pupil-register ] || fail "the desktop entry runs «$exec_line»"
folder="$work/home/Documents/Реестр учеников"
mkdir -p "$folder"
(cd "$folder" && pupil-register --new-register --demo 3 >/dev/null)
window "$work/home" "$folder/База.mdb" "${exec_words[@]:1}"

echo "package check passed: $deb"
