#!/usr/bin/env bash
# Cross-builds the libraries the Windows build of the program links, from
# Debian's own sources with Debian's patches applied, into one prefix:
# zlib (Debian's mingw package), sqlite3, OpenSSL, libpq, ICU, libxlsxwriter,
# libmdb (mdbtools) and qtbase.
#
#   bash scripts/windows/build-deps.sh [BUILD_DIR]     (default build-windows/)
#
# The sources come through an apt state of this script's own under BUILD_DIR
# (its own sources list, lists and cache); the machine's apt configuration is
# left as it is. The prefix is BUILD_DIR/deps/prefix, each step's log is in
# BUILD_DIR/deps/logs. A run whose versions, script and patches match the
# stamp in the prefix does nothing; one that finds a matching archive in
# BUILD_DIR/cache restores it instead of building. At the end a small program
# linking every library is cross-built and run under Wine.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build_dir=${1:-$repo/build-windows}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)

deps=$build_dir/deps
src=$deps/src
obj=$deps/build
prefix=$deps/prefix
logs=$deps/logs
done_dir=$deps/done
cache=$build_dir/cache
aptroot=$build_dir/apt
toolchain=$here/mingw-w64.cmake
triplet=x86_64-w64-mingw32
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 1 ] || jobs=1

# The upstream versions this prefix is made of; a source whose version does
# not start so is refused (Debian's revision may move on within a release).
declare -A want=(
  [sqlite3]=3.40.1 [openssl]=3.0. [postgresql-15]=15. [icu]=72.1
  [libxlsxwriter]=1.1.4 [qt6-base]=6.4.2 [mdbtools]=1.0.1
)
bookworm_sources=(sqlite3 openssl postgresql-15 icu libxlsxwriter qt6-base)
# bookworm's mdbtools (1.0.0) is not in the archive any more; the next
# release's 1.0.1 is, and builds without glib.
trixie_sources=(mdbtools)

host_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev nsis wine wine64 xvfb xauth
  autoconf automake libtool pkg-config cmake ninja-build make tcl
  bison flex perl dpkg-dev xz-utils qt6-base-dev qt6-base-dev-tools
)

say() { printf '== %s\n' "$*"; }

# Runs one named step with its output in its own log; a failure shows the
# log's end and stops the build.
run() {
  local name=$1; shift
  local log=$logs/$name.log
  mkdir -p "$logs"
  local t0=$SECONDS
  # In a subshell of its own so that errexit holds inside the step.
  set +e
  ( set -e; "$@" ) >"$log" 2>&1
  local rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    echo "!! step $name failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
  say "$name: $(( SECONDS - t0 )) s"
}

# A build step runs again when it never ran, or when its own text, the
# toolchain file or its patches changed since it did.
step() {
  local name=$1
  local key; key=$({ declare -f "build_$name"; cat "$toolchain" "$here/patches/$name"/*.patch 2>/dev/null || true; } | sha256sum | cut -c1-16)
  if [ -f "$done_dir/$name" ] && [ "$(cat "$done_dir/$name")" = "$key" ]; then
    say "$name: already built"
    return
  fi
  run "$name" "build_$name"
  mkdir -p "$done_dir"
  echo "$key" >"$done_dir/$name"
}

install_host_packages() {
  local missing=() p
  for p in "${host_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  say "installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
}

# apt-get with a suite's private state: its sources list, lists and cache
# under BUILD_DIR/apt/SUITE.
apt_private() {
  local suite=$1; shift
  local root=$aptroot/$suite
  apt-get -o Dir::Etc::SourceList="$root/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State="$root/state" -o Dir::Cache="$root/cache" -o Debug::NoLocking=1 \
    -o APT::Sandbox::User=root "$@"
}

write_sources() {
  local key=/usr/share/keyrings/debian-archive-keyring.gpg s
  for s in bookworm trixie; do
    mkdir -p "$aptroot/$s/state/lists/partial" "$aptroot/$s/cache/archives/partial"
  done
  cat >"$aptroot/bookworm/sources.list" <<EOF
deb-src [signed-by=$key] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$key] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$key] http://deb.debian.org/debian-security bookworm-security main
EOF
  cat >"$aptroot/trixie/sources.list" <<EOF
deb-src [signed-by=$key] http://deb.debian.org/debian trixie main
EOF
}

# Downloads each source package and unpacks it with Debian's patches applied
# into BUILD_DIR/deps/src/NAME; BUILD_DIR/deps/src/versions lists them.
fetch_sources() {
  write_sources
  apt_private bookworm update
  apt_private trixie update
  rm -rf "$src"; mkdir -p "$src" "$deps/downloads"
  cd "$deps/downloads"
  apt_private bookworm source --download-only "${bookworm_sources[@]}"
  apt_private trixie source --download-only "${trixie_sources[@]}"
  local p dsc version
  for p in "${bookworm_sources[@]}" "${trixie_sources[@]}"; do
    dsc=$(ls -v "${p}"_*.dsc | tail -n 1)
    version=$(sed -n 's/^Version: //p' "$dsc")
    version=${version#*:}
    case "$version" in
      "${want[$p]}"*) ;;
      *) echo "$p is $version, not ${want[$p]}" >&2; return 1 ;;
    esac
    # apt has checked the files against the archive's signed lists already.
    dpkg-source --no-check -x "$dsc" "$src/$p"
    echo "$p $version" >>"$src/versions"
  done
}

# zlib is the one library Debian packages for mingw; it is copied in so that
# the prefix stands on its own.
build_zlib() {
  local m=/usr/$triplet
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/bin"
  cp "$m/include/zlib.h" "$m/include/zconf.h" "$prefix/include/"
  cp "$m/lib/libz.a" "$m/lib/libz.dll.a" "$prefix/lib/"
  cp "$m/lib/zlib1.dll" "$prefix/bin/"
  sed "s|^prefix=.*|prefix=$prefix|" "$m/lib/pkgconfig/zlib.pc" >"$prefix/lib/pkgconfig/zlib.pc"
}

cross_env() {
  export CC=$triplet-gcc-posix CXX=$triplet-g++-posix
  export AR=$triplet-gcc-ar-posix RANLIB=$triplet-gcc-ranlib-posix
  export RC=$triplet-windres WINDRES=$triplet-windres STRIP=$triplet-strip
  # libtool tells an import library by objdump's words on it; the build
  # machine's objdump does not know PE files, and libtool then makes only
  # static libraries.
  export OBJDUMP=$triplet-objdump DLLTOOL=$triplet-dlltool NM=$triplet-nm
  export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
  export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
}

build_sqlite3() {
  cross_env
  rm -rf "$obj/sqlite3"; mkdir -p "$obj/sqlite3"; cd "$obj/sqlite3"
  # Its libtool is old enough to take 64-bit import libraries for static
  # ones (and then make no DLL); zlib serves only the shell, not built here.
  # The tree builds its own tools (lemon, mkkeywordhash) with the build
  # machine's compiler and runs them; only the library is made for Windows.
  "$src/sqlite3/configure" --host=$triplet --build=x86_64-linux-gnu --prefix="$prefix" \
    --enable-shared --disable-static --disable-tcl --disable-readline \
    --enable-fts5 --enable-json1 --enable-rtree config_TARGET_EXEEXT=.exe \
    lt_cv_deplibs_check_method=pass_all ac_cv_search_deflate=no \
    CFLAGS="-O2 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_SECURE_DELETE"
  make -j"$jobs" CROSS_BUILDING=yes BEXE= libsqlite3.la sqlite3.h
  make CROSS_BUILDING=yes BEXE= lib_install sqlite3.pc
  install -m 644 sqlite3.h "$src/sqlite3/src/sqlite3ext.h" "$prefix/include/"
  install -m 644 sqlite3.pc "$prefix/lib/pkgconfig/"
}

build_openssl() {
  cross_env
  unset CC CXX AR RANLIB RC WINDRES
  rm -rf "$obj/openssl"; mkdir -p "$obj/openssl"; cd "$obj/openssl"
  "$src/openssl/Configure" mingw64 --cross-compile-prefix=$triplet- \
    CC=gcc-posix CXX=g++-posix AR=ar RANLIB=ranlib \
    --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" \
    shared no-tests no-engine no-module no-legacy
  make -j"$jobs" build_libs
  make install_dev install_runtime_libs
}

build_libpq() {
  cross_env
  rm -rf "$obj/postgresql"; mkdir -p "$obj/postgresql"; cd "$obj/postgresql"
  "$src/postgresql-15/configure" --host=$triplet --build=x86_64-linux-gnu --prefix="$prefix" \
    --with-openssl --without-readline --without-icu --without-zlib --without-ldap \
    --without-gssapi --disable-nls
  make -C src/include -j"$jobs"
  make -C src/common -j"$jobs"
  make -C src/port -j"$jobs"
  make -C src/interfaces/libpq -j"$jobs"
  make -C src/include install
  make -C src/interfaces/libpq install
}

build_icu() {
  local s=$src/icu/source
  # The Windows build runs tools of a build-machine ICU of the same version.
  rm -rf "$obj/icu-host" "$obj/icu"; mkdir -p "$obj/icu-host" "$obj/icu"
  (cd "$obj/icu-host" && CC=gcc CXX=g++ "$s/configure" --disable-tests --disable-samples \
     --disable-extras && make -j"$jobs")
  cross_env
  cd "$obj/icu"
  "$s/configure" --host=$triplet --build=x86_64-linux-gnu --prefix="$prefix" \
    --with-cross-build="$obj/icu-host" --enable-shared --disable-static \
    --disable-tests --disable-samples --disable-extras --disable-tools --with-data-packaging=library
  make -j"$jobs"
  make install
}

build_libxlsxwriter() {
  rm -rf "$obj/libxlsxwriter"
  cmake -S "$src/libxlsxwriter" -B "$obj/libxlsxwriter" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPUPIL_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=ON -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DZLIB_ROOT="$prefix"
  cmake --build "$obj/libxlsxwriter" -j"$jobs"
  cmake --install "$obj/libxlsxwriter"
}

build_mdbtools() {
  cross_env
  rm -rf "$obj/mdbtools"; cp -a "$src/mdbtools" "$obj/mdbtools"; cd "$obj/mdbtools"
  local p
  for p in "$here"/patches/mdbtools/*.patch; do
    [ -e "$p" ] || continue
    patch -p1 <"$p"
  done
  autoreconf -i -f
  ./configure --host=$triplet --build=x86_64-linux-gnu --prefix="$prefix" \
    --disable-glib --disable-man --enable-shared --disable-static
  make -C src/libmdb -j"$jobs"
  make -C src/libmdb install
  make -C include install
  make install-pkgconfigDATA 2>/dev/null || cp libmdb.pc "$prefix/lib/pkgconfig/"
}

# Core, Gui, Widgets, PrintSupport (with its Windows print backend) and Test,
# with the windows, offscreen and minimal platforms and the Windows styles;
# the program needs neither Network, D-Bus, OpenGL nor Qt's SQL drivers.
# Debian's tarball leaves out 3rdparty/wintab, which tablet events need.
build_qtbase() {
  rm -rf "$obj/qtbase"
  cmake -S "$src/qt6-base" -B "$obj/qtbase" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPUPIL_WINDOWS_PREFIX="$prefix" \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_sql=OFF \
    -DFEATURE_dynamicgl=OFF -DFEATURE_network=OFF -DFEATURE_system_zlib=ON
  # (dynamicgl is turned off by hand: left on, the windows platform plugin
  # refers to OpenGL classes that -DFEATURE_opengl=OFF leaves out.)
  cmake --build "$obj/qtbase" -j"$jobs"
  cmake --install "$obj/qtbase"
}

# .pc files name their prefix relative to where they lie, so that the prefix
# may be restored into another folder; libtool's .la files, which cannot, go,
# and so do documents. The DLLs are stripped as they will be installed.
make_relocatable() {
  local pc
  for pc in "$prefix"/lib/pkgconfig/*.pc; do
    sed -i "s|^prefix *=.*|prefix=\${pcfiledir}/../..|; s|$prefix|\${prefix}|g" "$pc"
  done
  find "$prefix" -name '*.la' -delete
  rm -rf "$prefix/doc" "$prefix/share/man"
  find "$prefix/bin" "$prefix/plugins" -name '*.dll' -exec $triplet-strip --strip-unneeded {} +
}

# The stamp: the versions wanted, this script, the toolchain file, the
# patches, and the compilers' versions.
stamp() {
  {
    local k
    for k in $(printf '%s\n' "${!want[@]}" | sort); do echo "$k ${want[$k]}"; done
    cat "$here/build-deps.sh" "$toolchain"
    cat "$here"/patches/*/*.patch 2>/dev/null || true
    $triplet-g++-posix --version 2>/dev/null | head -n 1
  } | sha256sum | cut -c1-16
}

main() {
  local t0=$SECONDS
  install_host_packages
  local key; key=$(stamp)
  local archive=$cache/deps-$key.tar.xz
  if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$key" ]; then
    say "dependencies up to date in $prefix ($key)"
    return
  fi
  if [ -f "$archive" ]; then
    say "restoring $archive"
    rm -rf "$prefix"; mkdir -p "$prefix"
    tar -xJf "$archive" -C "$prefix"
  else
    # A prefix finished for other versions or another script starts afresh;
    # one left by a failed run goes on from the step that failed.
    if [ -f "$prefix/.stamp" ]; then
      rm -rf "$prefix" "$done_dir"
    fi
    local sources_key
    sources_key=$({ declare -f fetch_sources write_sources; declare -p want bookworm_sources trixie_sources; } | sha256sum)
    if [ ! -f "$src/.stamp" ] || [ "$(cat "$src/.stamp")" != "$sources_key" ]; then
      run sources fetch_sources
      echo "$sources_key" >"$src/.stamp"
    fi
    mkdir -p "$prefix"
    step zlib
    step sqlite3
    step openssl
    step libpq
    step icu
    step libxlsxwriter
    step mdbtools
    step qtbase
    run finish make_relocatable
    cp "$src/versions" "$prefix/versions"
    echo "$key" >"$prefix/.stamp"
    mkdir -p "$cache"
    rm -f "$cache"/deps-*.tar.xz
    XZ_OPT=-T$jobs run archive tar -cJf "$archive" -C "$prefix" .
  fi
  echo "$key" >"$prefix/.stamp"
  say "prefix $prefix: $(du -sh "$prefix" | cut -f1), archive $(du -sh "$archive" | cut -f1), $(( SECONDS - t0 )) s"
  say "made of: $(tr '\n' ' ' <"$prefix/versions")"
  run smoke bash "$here/smoke/run.sh" "$build_dir"
  grep -a -E '^(ok|FAIL|info|-- (wine|ran)|wine prefix)|failed.?$' "$logs/smoke.log"
}

main
