#!/usr/bin/env bash
# Stops the MariaDB server that start-mariadb.sh started in $1.
dir=$1/mariadb
[ -f "$dir/mariadbd.pid" ] || exit 0
pid=$(cat "$dir/mariadbd.pid")
kill "$pid" 2>/dev/null || exit 0
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null || true
