#!/usr/bin/python3
"""The statements DatabaseODBC runs for one create and one update, through Python's own
database modules, a commit per record, on SQLite (--sqlite FILE) or PostgreSQL (--pg TEXT).
Prints its figures as "name value" lines: the rate of each operation in records/s and its CPU
microseconds per record."""
import argparse
import os
import time

# The run's own table, named by the benchmark that starts this side.
TABLE = os.environ.get("TILLERBY_BENCH_TABLE", "Bench Items")
SELECT = 'SELECT * FROM "%s" WHERE CAST("Key" as VARCHAR) = ?' % TABLE
INSERT = 'INSERT INTO "%s" ("Key", "Name", "Amount", "Qty", "Day") VALUES (?, ?, ?, ?, ?)' % TABLE
UPDATE = 'UPDATE "%s" SET "Name" = ?, "Amount" = ?, "Qty" = ?, "Day" = ? WHERE CAST("Key" as VARCHAR) = ?' % TABLE
CREATE = ('CREATE TABLE "%s" ("Key" VARCHAR(40) NOT NULL, "Name" VARCHAR(200), '
          '"Amount" DOUBLE PRECISION, "Qty" INTEGER, "Day" DATE)' % TABLE)
# The key index: SQLite uses one only on the condition's own expression, PostgreSQL drops the
# cast of a VARCHAR to VARCHAR and uses the column's index.
SQLITE_INDEX = 'CREATE INDEX "%s Key" ON "%s" (CAST("Key" as VARCHAR))' % (TABLE, TABLE)
PG_INDEX = 'CREATE INDEX "%s Key" ON "%s" ("Key")' % (TABLE, TABLE)


def record(i, round_):
    return ("K%06d" % i, "Name %d – Grüße %d" % (i, round_), "%d.25" % (i % 1000), str(i % 97 + round_),
            "2026-12-%02d" % (i % 28 + 1))


def run(connection, marker, index, count):
    sql = lambda text: text.replace("?", marker)
    cursor = connection.cursor()
    cursor.execute('DROP TABLE IF EXISTS "%s"' % TABLE)
    cursor.execute(CREATE)
    cursor.execute(index)
    connection.commit()
    rates = {}
    start, cpu = time.perf_counter(), time.process_time()
    for i in range(count):
        key, name, amount, qty, day = record(i, 0)
        # The duplicate check, the insert and its commit, the read-back: what a create runs.
        cursor.execute(sql(SELECT), (key,))
        if cursor.fetchone() is not None:
            continue
        cursor.execute(sql(INSERT), (key, name, float(amount), int(qty), day))
        connection.commit()
        cursor.execute(sql(SELECT), (key,))
        cursor.fetchone()
    rates["insert"] = (count / (time.perf_counter() - start), (time.process_time() - cpu) * 1e6 / count)
    start, cpu = time.perf_counter(), time.process_time()
    for i in range(count):
        key, name, amount, qty, day = record(i, 1)
        # The update and its commit, the read-back: what an update runs.
        cursor.execute(sql(UPDATE), (name, float(amount), int(qty), day, key))
        connection.commit()
        cursor.execute(sql(SELECT), (key,))
        cursor.fetchone()
    rates["update"] = (count / (time.perf_counter() - start), (time.process_time() - cpu) * 1e6 / count)
    return rates


def show(rates):
    for operation, (rate, cpu) in rates.items():
        print("%s %.1f\n%s_cpu_us %.1f" % (operation, rate, operation, cpu), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--sqlite")
    parser.add_argument("--pg")
    args = parser.parse_args()
    if args.sqlite:
        import sqlite3
        connection = sqlite3.connect(args.sqlite)
        # SQLite's own default, set as the ODBC side sets it (its driver's default is NORMAL):
        # both sides wait for the same syncs per commit.
        connection.execute("PRAGMA synchronous = FULL")
        show(run(connection, "?", SQLITE_INDEX, args.count))
        connection.close()
    if args.pg:
        import psycopg2
        connection = psycopg2.connect(args.pg)
        show(run(connection, "%s", PG_INDEX, args.count))
        connection.close()


main()
