"""The database extensions over 1,000,000 rows of 6 to 40 bytes, each against
the engine's own hex conversion on the same rows in the same run, rounds
interleaved so that both see the same machine:

- PostgreSQL, one process (no parallel workers):
  sum(length(varnok_decode(c, k))) against sum(length(decode(c, 'hex'))) on
  the cipher column, sum(length(varnok_encode(b, k))) against
  sum(length(encode(b, 'hex'))) on the text column;
- PostgreSQL decode with 4 parallel workers against 1 (the leader taking no
  part in either), and the same for decode(c, 'hex') as a reference for what
  a parallel scan gives on this machine;
- SQLite (Python's sqlite3, in memory): varnok_decode(c, k) and
  varnok_encode(b, k) against hex(b) on the same rows (SQLite 3.40 has no
  unhex()).

    db_bench.py --source DIR --pg-module FILE --sqlite-module FILE [--rounds 9] [--json FILE]

The PostgreSQL server is a private one (tests/db/pg_server.py) in the build
folder; the key is passed as a parameter.
"""

import argparse
import contextlib
import json
import pathlib
import sqlite3
import statistics
import subprocess
import sys
import time

ROWS = 1_000_000
KEY = b"benchmark key"
# Bytes 6 to 40 long, from two SHA-256 digests of the row number.
ROWS_SQL = f"""
    SELECT substr(sha256(i::text::bytea) || sha256((-i)::text::bytea), 1, 6 + mod(i::bigint * 7919, 35)::int) AS b
    FROM generate_series(1, {ROWS}) i"""


def timed(cursor, sql, args=None):
    start = time.perf_counter()
    cursor.execute(sql, args)
    cursor.fetchall()
    return time.perf_counter() - start


def postgres(source, module, rounds, scratch):
    sys.path.insert(0, str(source / "tests" / "db"))
    import pg_server

    def pg_config(item):
        return subprocess.run(["/usr/lib/postgresql/15/bin/pg_config", f"--{item}"],
                              capture_output=True, text=True, check=True).stdout.strip()
    server = pg_server.Server(scratch, pg_config("bindir"), pg_config("pkglibdir"),
                              pg_config("sharedir"))
    server.install_tree()
    server.install_extension(module, [source / "db" / "postgres" / name
                                      for name in ("varnok.control", "varnok--1.0.sql")])
    times = {}
    with server:
        server.start(shared_buffers="'1GB'", max_parallel_workers=8, work_mem="'64MB'")
        with contextlib.closing(server.connect()) as connection:
            cursor = connection.cursor()
            cursor.execute("CREATE EXTENSION varnok")
            cursor.execute(f"CREATE TABLE t AS SELECT b, varnok_encode(b, %s) AS c FROM ({ROWS_SQL}) s",
                           (KEY,))
            cursor.execute("VACUUM ANALYZE t")
            cursor.execute("ALTER TABLE t SET (parallel_workers = 4)")
            for setting in ("parallel_setup_cost = 0", "parallel_tuple_cost = 0",
                            "min_parallel_table_scan_size = 0",
                            "parallel_leader_participation = off", "jit = off"):
                cursor.execute("SET " + setting)
            queries = {
                "pg_decode": ("SELECT sum(length(varnok_decode(c, %s))) FROM t", (KEY,), 0),
                "pg_decode_hex": ("SELECT sum(length(decode(c, 'hex'))) FROM t", None, 0),
                "pg_encode": ("SELECT sum(length(varnok_encode(b, %s))) FROM t", (KEY,), 0),
                "pg_encode_hex": ("SELECT sum(length(encode(b, 'hex'))) FROM t", None, 0),
                "pg_decode_1_worker": ("SELECT sum(length(varnok_decode(c, %s))) FROM t", (KEY,), 1),
                "pg_decode_4_workers": ("SELECT sum(length(varnok_decode(c, %s))) FROM t", (KEY,), 4),
                # The server's own function, for what parallel scans give here.
                "pg_decode_hex_1_worker": ("SELECT sum(length(decode(c, 'hex'))) FROM t", None, 1),
                "pg_decode_hex_4_workers": ("SELECT sum(length(decode(c, 'hex'))) FROM t", None, 4),
            }
            for sql, args, _ in queries.values():  # warm the buffers and the plans
                timed(cursor, sql, args)
            cursor.execute("SET max_parallel_workers_per_gather = 4")
            cursor.execute("EXPLAIN (ANALYZE, FORMAT JSON) "
                           + queries["pg_decode_4_workers"][0], (KEY,))
            plan = cursor.fetchone()[0][0]["Plan"]["Plans"][0]
            print(f"PostgreSQL plan check: {plan.get('Workers Planned')} workers planned, "
                  f"{plan.get('Workers Launched')} launched")
            for _ in range(rounds):
                for name, (sql, args, workers) in queries.items():
                    cursor.execute(f"SET max_parallel_workers_per_gather = {workers}")
                    times.setdefault(name, []).append(timed(cursor, sql, args))
    return times


def sqlite(module, rounds):
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(str(module))
    db.execute("CREATE TABLE t(b BLOB, c TEXT)")
    # The same bytes as PostgreSQL's rows are not needed: the same lengths.
    db.execute(f"""
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {ROWS})
        INSERT INTO t(b) SELECT substr(randomblob(40), 1, 6 + (i * 7919) % 35) FROM n""")
    db.execute("UPDATE t SET c = varnok_encode(b, ?)", (KEY,))
    queries = {
        "sqlite_decode": ("SELECT sum(length(varnok_decode(c, ?))) FROM t", (KEY,)),
        "sqlite_encode": ("SELECT sum(length(varnok_encode(b, ?))) FROM t", (KEY,)),
        "sqlite_hex": ("SELECT sum(length(hex(b))) FROM t", ()),
    }
    times = {}
    for _ in range(rounds):
        for name, (sql, args) in queries.items():
            start = time.perf_counter()
            db.execute(sql, args).fetchall()
            times.setdefault(name, []).append(time.perf_counter() - start)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=pathlib.Path)
    parser.add_argument("--pg-module", required=True)
    parser.add_argument("--sqlite-module", required=True)
    parser.add_argument("--scratch", required=True, type=pathlib.Path)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--json")
    args = parser.parse_args()
    times = postgres(args.source, args.pg_module, args.rounds, args.scratch)
    times.update(sqlite(args.sqlite_module, args.rounds))
    median = {name: statistics.median(values) for name, values in times.items()}
    ratios = [
        ("PostgreSQL decode / decode(c, 'hex')", "pg_decode", "pg_decode_hex", "<= 1.3"),
        ("PostgreSQL encode / encode(b, 'hex')", "pg_encode", "pg_encode_hex", "<= 1.5"),
        ("PostgreSQL decode, 1 worker / 4 workers", "pg_decode_1_worker", "pg_decode_4_workers",
         ">= 2.5"),
        ("  the same for decode(c, 'hex')", "pg_decode_hex_1_worker", "pg_decode_hex_4_workers",
         "(reference)"),
        ("SQLite decode / hex(b)", "sqlite_decode", "sqlite_hex", "<= 1.2"),
        ("SQLite encode / hex(b)", "sqlite_encode", "sqlite_hex", "<= 1.3"),
    ]
    print(f"\n{ROWS:,} rows of 6-40 bytes, median of {args.rounds} rounds (ms)")
    for name, value in median.items():
        print(f"  {name:24} {value * 1000:9.1f}")
    print("\nratio                                      measured  target")
    table = {}
    for label, top, bottom, target in ratios:
        table[label] = median[top] / median[bottom]
        print(f"  {label:40} {table[label]:7.2f}   {target}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"median_seconds": median, "times": times, "ratios": table}, f, indent=1)


if __name__ == "__main__":
    main()
