#!/usr/bin/env bash
# Cross-builds the small program beside this script against the Windows
# prefix and runs it under Wine, on an X server of its own (Wine needs a
# display even for Qt's offscreen platform), once on Qt's windows platform
# and once on offscreen. Each run's output and a picture of its window are
# left in BUILD_DIR/smoke.
#
#   bash scripts/windows/smoke/run.sh BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$(cd "$1" && pwd)
prefix=$build_dir/deps/prefix
out=$build_dir/smoke
runtime=/usr/lib/gcc/x86_64-w64-mingw32/12-posix

rm -rf "$out/build"
cmake -S "$here" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/../mingw-w64.cmake" -DPUPIL_WINDOWS_PREFIX="$prefix"
cmake --build "$out/build"

# The program with the DLLs it loads, laid out as it will be installed.
rm -rf "$out/run"
mkdir -p "$out/run/platforms" "$out/run/styles"
cp "$out/build/smoke.exe" "$prefix"/bin/*.dll "$out/run/"
cp "$runtime/libstdc++-6.dll" "$runtime/libgcc_s_seh-1.dll" \
  /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$out/run/"
cp "$prefix/plugins/platforms/qwindows.dll" "$prefix/plugins/platforms/qoffscreen.dll" "$out/run/platforms/"
cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$out/run/styles/"
# An Access 2000 register with Cyrillic names, from the program's tests.
cp "$here/../../../tests/fixtures/jet/register-jet4-text.mdb" "$out/run/register.mdb"

display=""
for n in 97 96 95 94 93 92 91 90; do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
[ -n "$display" ] || { echo "no free X display among :90-:97" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
export WINEPREFIX=$build_dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=$display
stop() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap stop EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

t0=$SECONDS
wineboot -i >"$out/wineboot.log" 2>&1 || true
echo "wine prefix ready in $(( SECONDS - t0 )) s ($(wine --version))"

cd "$out/run"
for platform in windows offscreen; do
  echo "-- wine smoke.exe -platform $platform"
  t0=$SECONDS
  # Wine hands no QT_* variable of the Unix side to a Windows program, so
  # QT_QPA_PLATFORM would not reach it: the platform goes on the command line.
  timeout 120 wine smoke.exe -platform "$platform" | tee "$out/smoke-$platform.txt"
  grep -q "drawn on $platform " "$out/smoke-$platform.txt"
  cp smoke.png "$out/smoke-$platform.png"
  echo "-- ran in $(( SECONDS - t0 )) s"
done
