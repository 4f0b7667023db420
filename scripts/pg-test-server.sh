#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests: on a loopback port and a
# private socket folder, never as root, gone with its folder.
#   pg-test-server.sh start DIR [PORT]  creates and starts it (on the first
#                                       free port from 54329 on unless told);
#                                       prints the variables the tests read
#   pg-test-server.sh stop DIR          stops it
set -euo pipefail
cmd="$1"; dir="$2"; port="${3:-}"
if [ "$cmd" = start ] && [ -z "$port" ]; then
  for p in $(seq 54329 54499); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port="$p"; break; fi
  done
  [ -n "$port" ] || { echo "no free loopback port for the test server" >&2; exit 1; }
fi
bin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)"

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
fsync = off
CONF
  # Password logins over TCP, as a school's server would ask for them.
  cat >"$dir/data/pg_hba.conf" <<HBA
local all all trust
host all postgres 127.0.0.1/32 trust
host all all 127.0.0.1/32 scram-sha-256
HBA
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null
  password="test-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
  as_owner "$bin/psql" -h "$dir" -p "$port" -U postgres -q -v ON_ERROR_STOP=1 \
    -c "create role pupil login createdb password '$password'" \
    -c "create database pupils owner pupil" >/dev/null
  pass="$dir/pgpass"
  echo "127.0.0.1:$port:*:pupil:$password" >"$pass"
  chmod 600 "$pass"
  [ "$(id -u)" -eq 0 ] && chown "$(id -u):$(id -g)" "$pass"
  echo "export PUPIL_TEST_PG_URI=postgresql://pupil@127.0.0.1:$port/pupils"
  echo "export PUPIL_TEST_PG_ADMIN_URI=postgresql://postgres@127.0.0.1:$port/postgres"
  runner=""
  [ "$(id -u)" -eq 0 ] && runner="runuser -u postgres -- "
  echo "export PUPIL_TEST_PG_CTL='$runner$bin/pg_ctl -D $dir/data -l $dir/server.log'"
  echo "export PGPASSFILE=$pass"
  ;;
stop)
  as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  ;;
esac
