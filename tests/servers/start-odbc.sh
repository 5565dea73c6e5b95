#!/usr/bin/env bash
# Writes the ODBC driver and data-source files of the tests into the scratch folder $1 and
# appends the variables that point unixODBC and the tests at them to $1/env. The data sources
# testpg and testpgw need the cluster of start-postgres.sh, testmaria the server of
# start-mariadb.sh; testsqlite is a file beside the ini files.
set -euo pipefail
scratch=$1
dir=$scratch/odbc
# Where the system's ODBC configuration has them, on any architecture.
found=$("$(dirname "$0")/odbc-driver" libsqlite3odbc.so psqlodbca.so psqlodbcw.so libmaodbc.so) \
  || { echo "start-odbc: an ODBC driver the tests need is missing" >&2; exit 1; }
mapfile -t drivers <<<"$found"
mkdir -p "$dir/sys"

# unixODBC reads the drivers and the system's data sources from the folder ODBCSYSINI names
# (once per process): the tests' data sources are the system's there, the machine's own are not
# seen, and the user's file ODBCINI names starts empty.
cat > "$dir/sys/odbcinst.ini" <<INI
[ODBC Drivers]
SQLite3 = Installed
PostgreSQL ANSI = Installed
PostgreSQL Unicode = Installed
MariaDB Unicode = Installed

[SQLite3]
Driver = ${drivers[0]}

[PostgreSQL ANSI]
Driver = ${drivers[1]}

[PostgreSQL Unicode]
Driver = ${drivers[2]}

[MariaDB Unicode]
Driver = ${drivers[3]}
INI
printf '[ODBC Data Sources]\n' > "$dir/odbc.ini"

cat > "$dir/sys/odbc.ini" <<INI
[ODBC Data Sources]
testsqlite = SQLite3
testpg = PostgreSQL ANSI
testpgw = PostgreSQL Unicode
testmaria = MariaDB Unicode

[testsqlite]
Driver = SQLite3
Database = $dir/test.db

[testpg]
Driver = PostgreSQL ANSI
Servername = 127.0.0.1
Port = 55432
Database = mailtest
Username = mailuser
Password = secret
SSLmode = disable

[testpgw]
Driver = PostgreSQL Unicode
Servername = 127.0.0.1
Port = 55432
Database = mailtest
Username = mailuser
Password = secret
SSLmode = disable

[testmaria]
Driver = MariaDB Unicode
Server = 127.0.0.1
Port = 13306
Database = mailtest
User = mailuser
Password = secret
INI

{
  echo "ODBCINI=$dir/odbc.ini"
  echo "ODBCSYSINI=$dir/sys"
  echo "TILLERBY_TEST_SQLITE_DSN=DSN=testsqlite"
  echo "TILLERBY_TEST_PG_DSN=DSN=testpg"
  echo "TILLERBY_TEST_PGW_DSN=DSN=testpgw"
  echo "TILLERBY_TEST_MARIADB_DSN=DSN=testmaria"
} >> "$scratch/env"
