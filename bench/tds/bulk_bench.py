"""Bulk load of login-log rows: FreeTDS's freebcp into ruvir-sqlservr (INSERT BULK and the BULKLOADBCP
message) against PostgreSQL's COPY of the same rows from the same file through psycopg2, both durable
(the load is committed to disk before it is answered). The median rows per second of several runs of
each, and the ratio ours/PostgreSQL. Run by bench/tds/run.sh BUILD_DIR --bulk [--rows N] [--runs N]."""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

p = argparse.ArgumentParser()
p.add_argument("--tds-port", type=int, required=True)
p.add_argument("--tds-password", required=True)
p.add_argument("--tds-pid", type=int)
p.add_argument("--pg-port", type=int, required=True)
p.add_argument("--pg-socket-dir", required=True)
p.add_argument("--rows", type=int, default=1_000_000)
p.add_argument("--runs", type=int, default=3)
p.add_argument("--batch", type=int, default=100_000, help="rows per bulk-load message (freebcp -b)")
args = p.parse_args()

CREATE = ("create table BulkLog (KeyID int not null primary key, MashineIP varchar(64), MashineName varchar(255), "
          "ConnectPort int, DBName varchar(32), AccName varchar(255), LoginUser varchar(64), LoginTime {dt}, "
          "Closed smallint not null)")


def rows_file(directory):
    path = os.path.join(directory, "bulklog.txt")
    with open(path, "w", encoding="utf-8") as f:
        for k in range(1, args.rows + 1):
            f.write(f"{k}|10.0.{k // 250 % 250}|工作站{k % 60}|{5000 + k % 1000}|RUVIR_Sample|示例账套|用户{k % 97}|"
                    f"20{21 + k % 4}-{k % 12 + 1:02d}-{k % 28 + 1:02d} {k % 24:02d}:{k % 60:02d}:00|{k % 3}\n")
    return path


def ours(path):
    import pymssql
    c = pymssql.connect(server="127.0.0.1", port=args.tds_port, user="sa", password=args.tds_password,
                        database="BenchDb", autocommit=True)
    cur = c.cursor()
    cur.execute("if object_id('BulkLog') is not null drop table BulkLog")
    cur.execute(CREATE.format(dt="datetime"))
    c.close()
    start = time.perf_counter()
    r = subprocess.run(["freebcp", "BenchDb.dbo.BulkLog", "in", path, "-c", "-t", "|", "-b", str(args.batch),
                        "-S", f"127.0.0.1:{args.tds_port}", "-U", "sa", "-P", args.tds_password],
                       capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if r.returncode != 0 or f"{args.rows} rows copied" not in r.stdout:
        raise SystemExit("freebcp failed: " + r.stdout + r.stderr)
    return elapsed


def postgres(path):
    import psycopg2
    c = psycopg2.connect(host=args.pg_socket_dir, port=args.pg_port, user="postgres", dbname="benchdb")
    cur = c.cursor()
    cur.execute("drop table if exists BulkLog")
    cur.execute(CREATE.format(dt="timestamp"))
    c.commit()
    start = time.perf_counter()
    with open(path, encoding="utf-8") as f:
        cur.copy_expert("copy BulkLog from stdin with (format text, delimiter '|')", f)
    c.commit()
    elapsed = time.perf_counter() - start
    cur.execute("select count(*) from BulkLog")
    if cur.fetchone()[0] != args.rows:
        raise SystemExit("COPY loaded the wrong number of rows")
    c.close()
    return elapsed


with tempfile.TemporaryDirectory() as scratch:
    path = rows_file(scratch)
    times = {"ours": [], "pg": []}
    for run in range(args.runs):
        times["ours"].append(ours(path))
        times["pg"].append(postgres(path))
        print(f"run {run + 1}: freebcp in {args.rows / times['ours'][-1]:,.0f} rows/s, "
              f"COPY {args.rows / times['pg'][-1]:,.0f} rows/s", flush=True)
    ours_rate = args.rows / statistics.median(times["ours"])
    pg_rate = args.rows / statistics.median(times["pg"])
    print(f"bulk load of {args.rows:,} login rows, median of {args.runs} runs: ruvir-sqlservr (freebcp in) "
          f"{ours_rate:,.0f} rows/s, PostgreSQL (COPY) {pg_rate:,.0f} rows/s, ratio {ours_rate / pg_rate:.2f}")
