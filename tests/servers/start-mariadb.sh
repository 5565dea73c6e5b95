#!/usr/bin/env bash
# Starts a private MariaDB server on 127.0.0.1:13306 inside the scratch folder $1 (no system
# service), with the user mailuser (password secret) owning the database mailtest, and appends
# its address to $1/env.
set -euo pipefail
scratch=$1
port=13306
dir=$scratch/mariadb

if ss -ltn | grep -q "127.0.0.1:$port "; then
  echo "start-mariadb: something already listens on 127.0.0.1:$port" >&2
  exit 1
fi
command -v mariadbd >/dev/null || [ -x /usr/sbin/mariadbd ] \
  || { echo "start-mariadb: mariadb-server is not installed" >&2; exit 1; }

mkdir -p "$dir"
# The server refuses to run as root unless told whom to run as.
user=()
if [ "$(id -u)" -eq 0 ]; then
  chown mysql:mysql "$dir"
  user=(--user=mysql)
fi
cat > "$dir/my.cnf" <<CNF
[mariadbd]
datadir=$dir/data
socket=$dir/sock
pid-file=$dir/mariadbd.pid
port=$port
bind-address=127.0.0.1
skip-name-resolve
log-error=$dir/server.log
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
innodb_buffer_pool_size=32M
innodb_log_file_size=16M
innodb_flush_log_at_trx_commit=2
CNF
mariadb-install-db --defaults-file="$dir/my.cnf" "${user[@]}" --auth-root-authentication-method=socket \
  --skip-test-db >"$dir/install.log" 2>&1 \
  || { echo "start-mariadb: mariadb-install-db failed (see $dir/install.log)" >&2; exit 1; }
/usr/sbin/mariadbd --defaults-file="$dir/my.cnf" "${user[@]}" >/dev/null 2>&1 &

for _ in $(seq 300); do
  [ -S "$dir/sock" ] && mariadb --no-defaults -S "$dir/sock" -u root -e 'SELECT 1' >/dev/null 2>&1 && break
  sleep 0.1
done
mariadb --no-defaults -S "$dir/sock" -u root >/dev/null <<SQL \
  || { echo "start-mariadb: the server did not start (see $dir/server.log)" >&2; exit 1; }
CREATE DATABASE mailtest CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE USER 'mailuser'@'127.0.0.1' IDENTIFIED BY 'secret';
GRANT ALL ON mailtest.* TO 'mailuser'@'127.0.0.1';
SQL

{
  echo "TILLERBY_TEST_MARIADB_HOST=127.0.0.1"
  echo "TILLERBY_TEST_MARIADB_PORT=$port"
} >> "$scratch/env"
