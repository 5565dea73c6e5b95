#!/usr/bin/env bash
# Writes the ODBC driver and data-source files of the tests into the scratch folder $1 and
# appends the variables that point iODBC and the tests at them to $1/env. The data source
# testpg needs the cluster of start-postgres.sh; testsqlite is a file beside the ini files.
set -euo pipefail
scratch=$1
dir=$scratch/odbc
drivers=/usr/lib/x86_64-linux-gnu/odbc
mkdir -p "$dir"
for f in libsqlite3odbc.so psqlodbca.so; do
  [ -e "$drivers/$f" ] || { echo "start-odbc: the ODBC driver $drivers/$f is missing" >&2; exit 1; }
done

# The Unicode PostgreSQL driver fails under iODBC; the ANSI one works.
cat > "$dir/odbcinst.ini" <<INI
[ODBC Drivers]
SQLite3 = Installed
PostgreSQL ANSI = Installed

[SQLite3]
Driver = $drivers/libsqlite3odbc.so

[PostgreSQL ANSI]
Driver = $drivers/psqlodbca.so
INI

cat > "$dir/odbc.ini" <<INI
[ODBC Data Sources]
testsqlite = SQLite3
testpg = PostgreSQL ANSI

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
INI

{
  echo "ODBCINI=$dir/odbc.ini"
  echo "ODBCINSTINI=$dir/odbcinst.ini"
  echo "TILLERBY_TEST_SQLITE_DSN=DSN=testsqlite"
  echo "TILLERBY_TEST_PG_DSN=DSN=testpg"
} >> "$scratch/env"
