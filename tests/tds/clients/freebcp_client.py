"""FreeTDS's freebcp against the server: 100,000 rows in through the bulk-load protocol (INSERT BULK and
the BULKLOADBCP message), out of the table and out of a query, each checked row by row; a load that
breaks a primary key goes in not at all; rows of every type a bulk load takes read back as the same rows
inserted by INSERT statements. Prints one line per step; exits 1 at the first wrong answer."""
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


def freebcp(*words, native=False):
    """freebcp in character mode (fields split by |), or with native=True in native mode through a server
    entry whose client character set is the columns' own (GBK): FreeTDS converts varchar text to the client's
    set when it writes a native file but sends a native file's bytes as they stand."""
    if native:
        where, env = ["-n", "-S", "native"], dict(os.environ, FREETDSCONF=native_conf)
    else:
        where, env = ["-c", "-t", "|", "-S", f"127.0.0.1:{args.port}"], None
    r = subprocess.run(["freebcp", *words, *where, "-U", "sa", "-P", args.password], capture_output=True,
                       text=True, timeout=600, env=env)
    return r.returncode, r.stdout + r.stderr


native_conf = os.path.join(args.scratch, "freetds-native.conf")
with open(native_conf, "w") as f:
    f.write(f"[native]\n\thost = 127.0.0.1\n\tport = {args.port}\n\ttds version = 7.4\n\tclient charset = GBK\n")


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

# Every type a bulk load takes: rows loaded by freebcp and the same rows inserted by INSERT statements
# read back alike. The values are ones freebcp converts exactly (it reads years before 1753 as 1900 or
# 2001, cuts datetime milliseconds down to the next 1/300 s and drops trailing blanks).
TYPES = [  # column, type, a value for each of three rows
    ("TinyV", "tinyint", ["0", "255", "7"]),
    ("SmallV", "smallint", ["-32768", "32767", "12"]),
    ("IntV", "int", ["-2147483648", "2147483647", "0"]),
    ("BigV", "bigint", ["-9223372036854775808", "9223372036854775807", "42"]),
    ("BitV", "bit", ["0", "1", "1"]),
    ("DecV", "decimal(18,4)", ["-12345678901234.5678", "0.0001", "99.5"]),
    ("NumV", "numeric(38,10)", ["1234567890123456789012345678.0123456789", "-0.0000000001", "7"]),
    ("MoneyV", "money", ["-922337203685477.5808", "922337203685477.5807", "12.3456"]),
    ("SmallMoneyV", "smallmoney", ["-214748.3648", "214748.3647", "0.5"]),
    ("FloatV", "float", ["-1.7976931348623157E+308", "2.2250738585072014E-308", "0.1"]),
    ("RealV", "real", ["3.4028235E+38", "-1.17549435E-38", "0.1"]),
    ("DateTimeV", "datetime", ["1753-01-01 00:00:00.000", "9999-12-31 23:59:59.997", "2024-02-29 12:34:56.500"]),
    ("SmallDateTimeV", "smalldatetime", ["1900-01-01 00:00:00", "2079-06-06 23:59:00", "2024-02-29 12:34:00"]),
    ("DateV", "date", ["1753-01-01", "9999-12-31", "2024-02-29"]),
    ("TimeV", "time", ["00:00:00.0000000", "23:59:59.9990000", "12:34:56.1230000"]),
    ("DateTime2V", "datetime2", ["1753-01-01 00:00:00.0000000", "9999-12-31 23:59:59.9999999",
                                 "2024-02-29 12:34:56.1234567"]),
    ("CharV", "char(6)", ["abc", "汉字", "x"]),
    ("VarCharV", "varchar(20)", ["hello", "中文账套", "a b"]),
    ("NCharV", "nchar(4)", ["ab", "汉字", "z"]),
    ("NVarCharV", "nvarchar(30)", ["用户", "mixed 文字 text", "€"]),
    ("VarCharMaxV", "varchar(max)", ["long " * 300 + "end", "短", "y"]),
    ("NVarCharMaxV", "nvarchar(max)", ["长文本" * 500, "n", "ü"]),
    ("BinaryV", "varbinary(8)", ["00ff10", "deadbeef", "01"]),
    ("GuidV", "uniqueidentifier", ["6F9619FF-8B86-D011-B42D-00C04FC964FF", "00000000-0000-0000-0000-000000000000",
                                   "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"]),
]


def literal(sql_type, text):
    if text == "":
        return "null"
    if sql_type.startswith("varbinary"):
        return "0x" + text
    if sql_type.startswith("n") and "char" in sql_type:
        return "N'" + text + "'"
    if any(word in sql_type for word in ("char", "date", "time", "unique")):
        return "'" + text + "'"
    return text


typed_rows = [[str(k + 1)] + [values[k] for _, _, values in TYPES] for k in range(3)]
typed_rows.append(["4"] + [""] * len(TYPES))  # every column NULL
columns = ", ".join(f"{name} {sql_type}" for name, sql_type, _ in TYPES)
for table in ("Loaded", "Inserted"):
    cur.execute(f"create table BcpDb.dbo.{table} (K int not null primary key, {columns})")
for row in typed_rows:
    cur.execute("insert into BcpDb.dbo.Inserted values (" + row[0] + ", " +
                ", ".join(literal(t, v) for (_, t, _), v in zip(TYPES, row[1:])) + ")")
typed = os.path.join(args.scratch, "bcp-types.txt")
with open(typed, "w", encoding="utf-8") as f:
    f.write("".join("|".join(row) + "\n" for row in typed_rows))
status, output = freebcp("BcpDb.dbo.Loaded", "in", typed)
if status != 0 or f"{len(typed_rows)} rows copied" not in output:
    fail("freebcp in of every type", output)
# pymssql cannot read time and datetime2 at their full scale: those are compared as texts.
select = ", ".join(f"cast({name} as varchar(40))" if t in ("time", "datetime2") else name for name, t, _ in TYPES)
read = {}
for table in ("Loaded", "Inserted"):
    cur.execute(f"select K, {select} from BcpDb.dbo.{table} order by K")
    read[table] = [[(type(v), v) for v in row] for row in cur.fetchall()]
if read["Loaded"] != read["Inserted"] or len(read["Loaded"]) != len(typed_rows):
    fail("freebcp in of every type", next(((name, a, b) for ra, rb in zip(read["Loaded"], read["Inserted"])
                                           for name, a, b in zip(["K"] + [n for n, _, _ in TYPES], ra, rb)
                                           if a != b), len(read["Loaded"])))
ok("freebcp in of every type as INSERT stores it")

# Native mode: the rows out to a file of the columns' binary forms and in again, unchanged. Not what
# freebcp 1.3 reads back other than it wrote, whatever the server: the row of NULLs (a NULL of a
# fixed-length type is read as a value of its length), the date column (written as 16 bytes, read as 3)
# and the Unicode texts (written in the client's character set, sent as they stand).
native_columns = [(name, t) for name, t, _ in TYPES
                  if t != "date" and not t.startswith("nchar") and not t.startswith("nvarchar")]
cur.execute("select K, " + ", ".join(n for n, _ in native_columns) +
            " into BcpDb.dbo.NativeOut from BcpDb.dbo.Inserted where K < 4")
cur.execute("select * into BcpDb.dbo.NativeIn from BcpDb.dbo.NativeOut where 1 = 0")
packed = os.path.join(args.scratch, "bcp-types.native")
for words in (("BcpDb.dbo.NativeOut", "out", packed), ("BcpDb.dbo.NativeIn", "in", packed)):
    status, output = freebcp(*words, native=True)
    if status != 0 or "3 rows copied" not in output:
        fail("freebcp native " + words[1], output)
native_select = ", ".join(f"cast({n} as varchar(40))" if t in ("time", "datetime2") else n for n, t in native_columns)
read_native = {}
for table in ("NativeOut", "NativeIn"):
    cur.execute(f"select K, {native_select} from BcpDb.dbo.{table} order by K")
    read_native[table] = [[(type(v), v) for v in row] for row in cur.fetchall()]
if read_native["NativeIn"] != read_native["NativeOut"] or len(read_native["NativeIn"]) != 3:
    fail("freebcp native out and in", next(((name, a, b)
                                            for ra, rb in zip(read_native["NativeIn"], read_native["NativeOut"])
                                            for name, a, b in zip(["K"] + [n for n, _ in native_columns], ra, rb)
                                            if a != b), len(read_native["NativeIn"])))
ok("freebcp native out and in")

drop_when_free(cur.execute, "BcpDb")
print("DONE")
