#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests: on a loopback port and a
# private socket folder, never as root, gone with its folder.
#   pg-test-server.sh start DIR [PORT]  creates and starts it (on the first
#                                       free port from 54329 on unless told;
#                                       PORT may be a range FIRST-LAST);
#                                       prints the variables the tests read
#   pg-test-server.sh stop DIR          stops it
#   pg-test-server.sh standby DIR PRIMARY
#                                       a streaming hot standby of the server
#                                       in PRIMARY, started in DIR; prints its
#                                       port and a password file for both
#   pg-test-server.sh kill DIR          the server dies at once (SIGKILL)
#   pg-test-server.sh promote DIR       the standby becomes a primary
set -euo pipefail
cmd="$1"; dir="$2"; port="${3:-}"
primary=""
if [ "$cmd" = standby ]; then primary="$3"; port=""; fi
bin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)"

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# A port chosen is claimed for as long as its server's folder lasts, by a
# folder of its own in $claims: another test server starting beside it (of
# this suite or of another run on the machine) never takes it while its
# server is down for a restart or killed for a failover, when the port is
# free but its clients come back to it.
claims="${TMPDIR:-/tmp}/pupil-register-pg-ports"

# Claims port $1 for $dir; false when a server whose folder still exists
# has it. A claim whose folder is gone (a run ended without stopping its
# server) is taken over.
claim_port() {
  local claim="$claims/$1" owner
  mkdir -p -m 1777 "$claims" 2>/dev/null || true
  if ! mkdir "$claim" 2>/dev/null; then
    owner="$(cat "$claim/dir" 2>/dev/null)" || return 1
    [ ! -e "$owner/data" ] || return 1
    rm -rf "$claim"
    mkdir "$claim" 2>/dev/null || return 1
  fi
  here >"$claim/dir"
}

# $dir as an absolute path, which names the claims' owner.
here() { (cd "$dir" 2>/dev/null && pwd) || echo "$dir"; }

# Gives up the ports claimed for $dir.
release_ports() {
  local owned me
  me="$(here)"
  for owned in "$claims"/*/dir; do
    [ -f "$owned" ] && [ "$(cat "$owned")" = "$me" ] && rm -rf "$(dirname "$owned")"
  done
  return 0
}

# Starts the cluster in $dir/data on $port, or on the first loopback port
# from 54329 on (or in the range $port names) that is free, unclaimed, and
# stays free until the server has it (another server starting at the same
# time may take one first).
start_server() {
  local candidates="$port"
  [ -n "$candidates" ] || candidates="$(seq 54329 54499)"
  if [[ "$port" =~ ^([0-9]+)-([0-9]+)$ ]]; then
    candidates="$(seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")"
    port=""
  fi
  for p in $candidates; do
    if [ -z "$port" ]; then
      claim_port "$p" || continue
      if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then release_ports; continue; fi
    fi
    echo "port = $p" >>"$dir/data/postgresql.conf"
    if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null; then
      port="$p"
      return 0
    fi
    [ -z "$port" ] || break
    release_ports
  done
  echo "the test server in $dir did not start; see $dir/server.log" >&2
  exit 1
}

case "$cmd" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
fsync = off
# Nothing writes on this server but the tests: a register they left
# unchanged is seen as unchanged.
autovacuum = off
CONF
  # Password logins over TCP, as a school's server would ask for them.
  cat >"$dir/data/pg_hba.conf" <<HBA
local all all trust
local replication all trust
host all postgres 127.0.0.1/32 trust
host all all 127.0.0.1/32 scram-sha-256
HBA
  start_server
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
  release_ports
  ;;
standby)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  primary_port="$(sed -n 's/^port = //p' "$primary/data/postgresql.conf" | tail -n 1)"
  as_owner "$bin/pg_basebackup" -h "$primary" -p "$primary_port" -U postgres -D "$dir/data" -R -X stream -c fast \
    >"$dir/basebackup.log" 2>&1
  cat >>"$dir/data/postgresql.conf" <<CONF
unix_socket_directories = '$dir'
hot_standby = on
CONF
  start_server
  # The same logins as the primary's, on the standby's port as well.
  pass="$dir/pgpass"
  cp "$primary/pgpass" "$pass"
  sed -n "s/^127.0.0.1:$primary_port:/127.0.0.1:$port:/p" "$primary/pgpass" >>"$pass"
  chmod 600 "$pass"
  echo "export PUPIL_TEST_PG_STANDBY_PORT=$port"
  echo "export PGPASSFILE=$pass"
  ;;
kill)
  pid="$(head -n 1 "$dir/data/postmaster.pid")"
  children="$(ps -o pid= --ppid "$pid" || true)"
  kill -KILL "$pid" $children 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  ;;
promote)
  as_owner "$bin/pg_ctl" -D "$dir/data" -w promote >/dev/null
  ;;
esac
