#!/usr/bin/env bash
# Stops the PostgreSQL cluster that start-postgres.sh started in $1.
dir=$(cd "$1" 2>/dev/null && pwd)/pg
[ -f "$dir/data/postmaster.pid" ] || exit 0
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
# From /, which postgres may enter (see start-postgres.sh).
if [ "$(id -u)" -eq 0 ]; then
  (cd / && runuser -u postgres -- "$pgbin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null)
else
  "$pgbin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
fi
