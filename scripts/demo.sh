#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on a demo
# register of made-up pupils in ./demo (created once, kept afterwards).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPUPIL_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)"

mkdir -p "$root/demo"
cd "$root/demo"
[ -e "База.mdb" ] || "$root/build/app/pupil-register" --new-register --demo 300
exec "$root/build/app/pupil-register"
