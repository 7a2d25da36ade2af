"""Bulk load of login-log rows: FreeTDS's freebcp into ruvir-sqlservr (INSERT BULK and the BULKLOADBCP
message) against PostgreSQL's COPY of the same rows from the same file through psycopg2, both durable
(the load is committed to disk before it is answered). Rounds alternate between the two, the first of each
pair too; it prints each round's rows per second and CPU time (server and client), their medians, the
ratio ours/PostgreSQL of the medians and the load average before and after. With --native both load their
binary forms of the rows instead of text: freebcp a native file (-n) it wrote from the loaded table, COPY a
file of its binary format that PostgreSQL wrote from its table; both made once, before the rounds.
Run by bench/tds/run.sh BUILD_DIR --bulk [--rows N] [--runs N] [--batch N] [--native]."""
import argparse
import os
import resource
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
p.add_argument("--pg-data", required=True, help="the cluster's folder (its postmaster.pid)")
p.add_argument("--rows", type=int, default=1_000_000)
p.add_argument("--runs", type=int, default=3)
p.add_argument("--batch", type=int, default=100_000, help="rows per bulk-load message (freebcp -b)")
p.add_argument("--native", action="store_true", help="load binary files: freebcp -n, COPY (FORMAT binary)")
args = p.parse_args()

CREATE = ("create table BulkLog (KeyID int not null primary key, MashineIP varchar(64), MashineName varchar(255), "
          "ConnectPort int, DBName varchar(32), AccName varchar(255), LoginUser varchar(64), LoginTime {dt}, "
          "Closed smallint not null)")


def cpu_seconds(pid):
    """User and system CPU time of a live process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def postgres_cpu():
    """CPU time of the cluster's live processes (the postmaster's children: backends, WAL writer,
    checkpointer and the rest)."""
    with open(os.path.join(args.pg_data, "postmaster.pid")) as f:
        postmaster = f.readline().strip()
    total = 0.0
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                parent = f.read().rsplit(")", 1)[1].split()[1]
            if parent == postmaster:
                total += cpu_seconds(d)
        except (OSError, IndexError):
            pass
    return total


def own_cpu(who):
    r = resource.getrusage(who)
    return r.ru_utime + r.ru_stime


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def rows_file(directory):
    path = os.path.join(directory, "bulklog.txt")
    with open(path, "w", encoding="utf-8") as f:
        for k in range(1, args.rows + 1):
            f.write(f"{k}|10.0.{k // 250 % 250}|工作站{k % 60}|{5000 + k % 1000}|RUVIR_Sample|示例账套|用户{k % 97}|"
                    f"20{21 + k % 4}-{k % 12 + 1:02d}-{k % 28 + 1:02d} {k % 24:02d}:{k % 60:02d}:00|{k % 3}\n")
    return path


def freebcp(*words, native=False):
    """freebcp in character mode (fields split by |) or in native mode (-n), through a server entry whose
    client character set is the columns' own (GBK), so that the native file's varchar bytes are the ones
    the server holds."""
    if native:
        where, env = ["-n", "-S", "native"], dict(os.environ, FREETDSCONF=native_conf)
    else:
        where, env = ["-c", "-t", "|", "-S", f"127.0.0.1:{args.tds_port}"], None
    return subprocess.run(["freebcp", *words, *where, "-U", "sa", "-P", args.tds_password],
                          capture_output=True, text=True, env=env)


def ours(path, native=False):
    import pymssql
    c = pymssql.connect(server="127.0.0.1", port=args.tds_port, user="sa", password=args.tds_password,
                        database="BenchDb", autocommit=True)
    cur = c.cursor()
    cur.execute("if object_id('BulkLog') is not null drop table BulkLog")
    cur.execute(CREATE.format(dt="datetime"))
    c.close()
    server_cpu = cpu_seconds(args.tds_pid) if args.tds_pid else 0.0
    client_cpu = own_cpu(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    r = freebcp("BenchDb.dbo.BulkLog", "in", path, "-b", str(args.batch), native=native)
    elapsed = time.perf_counter() - start
    server_cpu = (cpu_seconds(args.tds_pid) if args.tds_pid else 0.0) - server_cpu
    client_cpu = own_cpu(resource.RUSAGE_CHILDREN) - client_cpu
    if r.returncode != 0 or f"{args.rows} rows copied" not in r.stdout:
        raise SystemExit("freebcp failed: " + r.stdout + r.stderr)
    return elapsed, server_cpu, client_cpu


def ours_native_file(text_path):
    """The rows loaded from the text file, then written out by freebcp as a native file."""
    ours(text_path)
    path = text_path + ".native"
    r = freebcp("BenchDb.dbo.BulkLog", "out", path, native=True)
    if r.returncode != 0 or f"{args.rows} rows copied" not in r.stdout:
        raise SystemExit("freebcp out failed: " + r.stdout + r.stderr)
    return path


def postgres(path, native=False):
    import psycopg2
    c = psycopg2.connect(host=args.pg_socket_dir, port=args.pg_port, user="postgres", dbname="benchdb")
    cur = c.cursor()
    cur.execute("drop table if exists BulkLog")
    cur.execute(CREATE.format(dt="timestamp"))
    c.commit()
    server_cpu = postgres_cpu()
    client_cpu = own_cpu(resource.RUSAGE_SELF)
    start = time.perf_counter()
    if native:
        with open(path, "rb") as f:
            cur.copy_expert("copy BulkLog from stdin with (format binary)", f)
    else:
        with open(path, encoding="utf-8") as f:
            cur.copy_expert("copy BulkLog from stdin with (format text, delimiter '|')", f)
    c.commit()
    elapsed = time.perf_counter() - start
    server_cpu = postgres_cpu() - server_cpu
    client_cpu = own_cpu(resource.RUSAGE_SELF) - client_cpu
    cur.execute("select count(*) from BulkLog")
    if cur.fetchone()[0] != args.rows:
        raise SystemExit("COPY loaded the wrong number of rows")
    c.close()
    return elapsed, server_cpu, client_cpu


def postgres_binary_file(text_path):
    """The rows loaded from the text file, then written out by COPY in its binary format."""
    import psycopg2
    postgres(text_path)
    path = text_path + ".pgbin"
    c = psycopg2.connect(host=args.pg_socket_dir, port=args.pg_port, user="postgres", dbname="benchdb")
    with open(path, "wb") as f:
        c.cursor().copy_expert("copy BulkLog to stdout with (format binary)", f)
    c.close()
    return path


with tempfile.TemporaryDirectory() as scratch:
    path = rows_file(scratch)
    native_conf = os.path.join(scratch, "freetds.conf")
    with open(native_conf, "w") as f:
        f.write(f"[native]\n\thost = 127.0.0.1\n\tport = {args.tds_port}\n\ttds version = 7.4\n"
                "\tclient charset = GBK\n")
    paths = {"ours": path, "pg": path}
    if args.native:
        paths = {"ours": ours_native_file(path), "pg": postgres_binary_file(path)}
    print(f"load average before: {load_average()}", flush=True)
    runs = {"ours": [], "pg": []}
    for run in range(args.runs):
        order = [("ours", ours), ("pg", postgres)]
        for name, load in order if run % 2 == 0 else reversed(order):
            runs[name].append(load(paths[name], args.native))
        (t, s, c), (pt, ps, pc) = runs["ours"][-1], runs["pg"][-1]
        print(f"round {run + 1} ({'ours' if run % 2 == 0 else 'PostgreSQL'} first): "
              f"freebcp in {args.rows / t:,.0f} rows/s (CPU server {s:.2f} s, freebcp {c:.2f} s), "
              f"COPY {args.rows / pt:,.0f} rows/s (CPU server {ps:.2f} s, client {pc:.2f} s), "
              f"ratio {pt / t:.2f}; load {load_average()}", flush=True)

    def median(name, k):
        return statistics.median(r[k] for r in runs[name])

    ours_rate = args.rows / median("ours", 0)
    pg_rate = args.rows / median("pg", 0)
    form = "native file (freebcp -n) against binary COPY" if args.native else "text file"
    print(f"bulk load of {args.rows:,} login rows from a {form}, -b {args.batch}, medians of {args.runs} "
          "alternating rounds: "
          f"ruvir-sqlservr (freebcp in) {ours_rate:,.0f} rows/s, CPU server {median('ours', 1):.2f} s + freebcp "
          f"{median('ours', 2):.2f} s; PostgreSQL (COPY) {pg_rate:,.0f} rows/s, CPU server {median('pg', 1):.2f} s + "
          f"client {median('pg', 2):.2f} s; ratio {ours_rate / pg_rate:.2f}; load average after: {load_average()}")
