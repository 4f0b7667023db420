#!/usr/bin/env bash
# Proves the Debian package on this machine: makes it (scripts/package.sh),
# checks it with lintian (an error fails), installs it with apt-get, runs the
# installed program (--version, a demo register, the window on Qt's
# offscreen platform until SIGTERM closes it with exit code 0), then purges
# it together with whatever its installation brought along, leaving the
# machine's packages as they were.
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

if dpkg-query -W -f='${Status}' pupil-register 2>/dev/null | grep -q "ok installed"; then
  fail "pupil-register is installed on this machine already; remove it first (apt-get purge pupil-register)"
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
# What is installed now and was not before: the package and what it
# brought along.
added() { installed | comm -13 "$before" -; }
cleanup() {
  local status=$? extra
  mapfile -t extra < <(added)
  if [ ${#extra[@]} -gt 0 ]; then
    echo "== apt-get purge ${extra[*]}"
    $sudo apt-get purge -y -qq "${extra[@]}" >/dev/null
  fi
  if ! installed | cmp -s - "$before"; then
    echo "package check: the machine's packages differ from before:" >&2
    installed | diff "$before" - >&2 || true
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

echo "== apt-get install ./$deb"
$sudo apt-get install -y -qq "./$deb" >/dev/null
echo "installed: $(added | tr '\n' ' ')"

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

echo "== the window, offscreen, closed by SIGTERM"
(cd "$work" && QT_QPA_PLATFORM=offscreen exec pupil-register) >"$work/window.log" 2>&1 &
pid=$!
sleep 3
kill -0 "$pid" 2>/dev/null || { cat "$work/window.log" >&2; fail "the window did not stay open"; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { cat "$work/window.log" >&2; fail "the window ended with exit code $status on SIGTERM"; }
echo "open for 3 s, closed with exit code 0"

echo "package check passed: $deb"
