#!/usr/bin/env bash
# Checks the layering of the sources: no library includes a header of a
# library above it (or beside it, where it does not link it), and no file
# outside platform/ (and the tests' own seam, tests/support/<system>/)
# includes a header of one operating system. Prints each offending include
# and fails when there is one. Run by ctest as "layers".
set -euo pipefail
root="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)"
cd "$root"

# What each library may include besides itself, as its CMakeLists.txt
# links it: from the bottom up.
declare -A may=(
  [platform]=""
  [data/schema]="platform"
  [data/rows]="data/schema platform"
  [data/engines]="data/rows data/schema platform"
  [data/engines/sqlite]="data/engines data/rows data/schema platform"
  [data/engines/postgres]="data/engines data/rows data/schema platform"
  [data/engines/choice]="data/engines/sqlite data/engines/postgres data/engines data/rows data/schema platform"
  [data/view]="data/engines/choice data/engines/sqlite data/engines/postgres data/engines data/rows data/schema platform"
  [data/files]="data/engines/sqlite data/engines data/rows data/schema platform"
  [data/access]="data/engines/sqlite data/engines data/rows data/schema platform"
  [lists]="data/view data/engines/choice data/files data/engines/sqlite data/engines/postgres data/engines data/rows data/schema platform"
  [controls]="data/view data/engines/choice data/files data/engines/sqlite data/engines/postgres data/engines data/rows data/schema platform"
  [operations]="controls lists data/view data/engines/choice data/files data/engines/sqlite data/engines/postgres data/engines data/rows data/schema platform"
  [app]="operations controls lists data/access data/view data/engines/choice data/files data/engines/sqlite data/engines/postgres data/engines data/rows data/schema platform"
)

# The headers of one system: POSIX and Linux, Windows.
system_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd\.h|fcntl\.h|sys/|signal\.h|termios\.h|poll\.h|pthread\.h|pwd\.h|grp\.h|dirent\.h|sched\.h|pty\.h|malloc\.h|dlfcn\.h|spawn\.h|utime\.h|linux/|windows\.h|winsock2\.h|ws2tcpip\.h|io\.h|direct\.h|shlobj\.h|aclapi\.h)'
# Where such headers belong.
seams='^(platform/|tests/support/posix/|tests/support/windows/)'

# The library a folder belongs to, into $library: the longest folder of the
# table that holds it.
declare -A known=()
library_of() {
  local dir="$1" best=""
  if [[ -n "${known[$dir]+set}" ]]; then
    library="${known[$dir]}"
    return
  fi
  for lib in "${!may[@]}"; do
    if [[ "$dir" == "$lib" || "$dir" == "$lib"/* ]] && ((${#lib} > ${#best})); then
      best="$lib"
    fi
  done
  known[$dir]="$best"
  library="$best"
}

failed=0
while IFS= read -r file; do
  if [[ ! "$file" =~ $seams ]]; then
    while IFS= read -r hit; do
      echo "$file:$hit: a header of one system outside platform/"
      failed=1
    done < <(grep -nE -i "$system_headers" "$file" | cut -d: -f1)
  fi
  library_of "${file%/*}"
  from="$library"
  [[ -z "$from" ]] && continue
  while IFS=: read -r line included; do
    library_of "${included%/*}"
    to="$library"
    [[ -z "$to" || "$to" == "$from" ]] && continue
    if [[ " ${may[$from]} " != *" $to "* ]]; then
      echo "$file:$line: $from includes $included, of $to, which it does not stand on"
      failed=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/[^"]+"' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' 2>/dev/null ||
         find app bench controls data lists operations platform tests \( -name '*.h' -o -name '*.cpp' \))

if ((failed)); then
  echo "The layering is broken: see CONTRIBUTING.md, \"What a change brings\"." >&2
  exit 1
fi
