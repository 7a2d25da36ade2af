"""FreeTDS's freebcp against the server: 100,000 rows in through the bulk-load protocol (INSERT BULK and
the BULKLOADBCP message), out of the table and out of a query, each checked row by row; a load that
breaks a primary key goes in not at all. Prints one line per step; exits 1 at the first wrong answer."""
import argparse
import os
import subprocess
from decimal import Decimal

from clientcheck import drop_when_free, fail, ok

import pymssql

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--password", required=True)
p.add_argument("--scratch", required=True)
args = p.parse_args()

ROWS = 100_000


def freebcp(*words):
    r = subprocess.run(["freebcp", *words, "-c", "-t", "|", "-S", f"127.0.0.1:{args.port}", "-U", "sa",
                        "-P", args.password], capture_output=True, text=True, timeout=600)
    return r.returncode, r.stdout + r.stderr


conn = pymssql.connect(server="127.0.0.1", port=args.port, user="sa", password=args.password,
                       database="master", autocommit=True, login_timeout=10)
cur = conn.cursor()
cur.execute("if db_id('BcpDb') is not null drop database BcpDb")
cur.execute("create database BcpDb")
cur.execute("create table BcpDb.dbo.LoginLog (ID int not null primary key, UserName nvarchar(20) not null, "
            "LoginAt datetime null, Amount decimal(10,2) null, Closed bit null, Host varchar(30) null)")

lines = []
for i in range(1, ROWS + 1):
    null = i % 10 == 0  # every tenth row has its nullable columns empty
    lines.append("|".join([str(i), f"用户{i}", "" if null else f"2024-{i % 12 + 1:02d}-{i % 28 + 1:02d} "
                           f"{i % 24:02d}:{i % 60:02d}:{i % 59:02d}.000", "" if null else f"{i % 100000}.{i % 100:02d}",
                           "" if null else str(i % 2), "" if null else f"host-{i % 97}"]))
source = os.path.join(args.scratch, "bcp-in.txt")
with open(source, "w", encoding="utf-8") as f:
    f.write("\n".join(lines) + "\n")

status, output = freebcp("BcpDb.dbo.LoginLog", "in", source)
if status != 0 or f"{ROWS} rows copied" not in output:
    fail("freebcp in", output)
cur.execute("select count(*), sum(Amount), count(LoginAt), sum(cast(Closed as int)), max(UserName) from BcpDb.dbo.LoginLog")
count, total, dated, closed, top = cur.fetchone()
want_total = sum(Decimal(f"{i % 100000}.{i % 100:02d}") for i in range(1, ROWS + 1) if i % 10)
if (count, total, dated, closed, top) != (ROWS, want_total, ROWS - ROWS // 10,
                                          sum(i % 2 for i in range(1, ROWS + 1) if i % 10), "用户99999"):
    fail("freebcp in", (count, total, dated, closed, top))
ok("freebcp in")

target = os.path.join(args.scratch, "bcp-out.txt")
status, output = freebcp("BcpDb.dbo.LoginLog", "out", target)
if status != 0:
    fail("freebcp out", output)
with open(target, encoding="utf-8") as f:
    back = f.read().splitlines()
# freebcp writes datetimes with milliseconds and decimals with their scale, as the source has them.
if sorted(back, key=lambda l: int(l.split("|")[0])) != lines:
    fail("freebcp out", next((a, b) for a, b in zip(sorted(back, key=lambda l: int(l.split("|")[0])), lines) if a != b))
ok("freebcp out")

target = os.path.join(args.scratch, "bcp-query.txt")
status, output = freebcp("select ID, UserName from BcpDb.dbo.LoginLog where ID % 1000 = 0 order by ID",
                         "queryout", target)
with open(target, encoding="utf-8") as f:
    got = f.read().splitlines()
if status != 0 or got != [f"{i}|用户{i}" for i in range(1000, ROWS + 1, 1000)]:
    fail("freebcp queryout", output + repr(got[:3]))
ok("freebcp queryout")

# A load whose rows break the primary key: an error, and none of its rows in the table.
again = os.path.join(args.scratch, "bcp-again.txt")
with open(again, "w", encoding="utf-8") as f:
    f.write(f"{ROWS + 1}|new||||\n1|duplicate||||\n")
status, output = freebcp("BcpDb.dbo.LoginLog", "in", again)
cur.execute("select count(*) from BcpDb.dbo.LoginLog")
if "PRIMARY KEY" not in output or cur.fetchone()[0] != ROWS:
    fail("freebcp in refused", output)
ok("freebcp in refused")

drop_when_free(cur.execute, "BcpDb")
print("DONE")
