#!/usr/bin/env bash
# Makes the Debian package: a Release build in build-package/ with Debian's
# hardening flags, packed by CPack into
# build-package/pupil-register_VERSION_amd64.deb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-package"
umask 022

bash "$root/scripts/install-deps.sh" --package

appstreamcli validate --no-net "$root"/packaging/*.metainfo.xml

# The flags Debian builds its own packages with (fortified, PIE, full RELRO,
# immediate binding), from the project's folder so that the file paths
# recorded are relative to it.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(cd "$root" && dpkg-buildflags --get CPPFLAGS) $(cd "$root" && dpkg-buildflags --get CXXFLAGS)"
ldflags="$(cd "$root" && dpkg-buildflags --get LDFLAGS)"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPUPIL_BUILD_TESTS=OFF -DPUPIL_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/pupil-register_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/pupil-register_*_amd64.deb
