#!/usr/bin/env bash
# Starts a private PostgreSQL cluster on 127.0.0.1:55432 inside the scratch folder $1, with the
# role mailuser (password secret) owning the database mailtest, and appends its address to $1/env.
set -euo pipefail
scratch=$(cd "$1" && pwd)
port=55432
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
dir=$scratch/pg

if ss -ltn | grep -q "127.0.0.1:$port "; then
  echo "start-postgres: something already listens on 127.0.0.1:$port" >&2
  exit 1
fi

# The server refuses to run as root: as root the cluster belongs to postgres, whose tools start
# from / since they cannot enter the folder of a clone under a private home.
if [ "$(id -u)" -eq 0 ]; then
  as_owner() { (cd / && runuser -u postgres -- "$@"); }
  install -d -o postgres -g postgres "$dir" "$dir/sock"
else
  as_owner() { "$@"; }
  mkdir -p "$dir/sock"
fi

as_owner "$pgbin/initdb" -D "$dir/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
  -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
  || { echo "start-postgres: initdb failed (see $dir/initdb.log)" >&2; exit 1; }
as_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/sock -c fsync=off" start >/dev/null \
  || { echo "start-postgres: the server did not start (see $dir/server.log)" >&2; exit 1; }

psql -X -q -v ON_ERROR_STOP=1 -h "$dir/sock" -p "$port" -U postgres -d postgres \
  -c "CREATE ROLE mailuser LOGIN PASSWORD 'secret'" \
  -c "CREATE DATABASE mailtest OWNER mailuser" >/dev/null

for _ in $(seq 50); do
  ss -ltn | grep -q "127.0.0.1:$port " && break
  sleep 0.1
done

{
  echo "TILLERBY_TEST_PG_HOST=127.0.0.1"
  echo "TILLERBY_TEST_PG_PORT=$port"
} >> "$scratch/env"
