"""The statements the product's client programs and server send, through pymssql or pyodbc (FreeTDS's
ODBC driver, DSN-less) against ruvir-sqlservr. Prints one line per step; exits 1 at the first step
whose answer is wrong."""
import argparse
import os
import threading
import time

from clientcheck import fail, odbc_connection_string, ok

p = argparse.ArgumentParser()
p.add_argument("--driver", choices=["pymssql", "pyodbc"], required=True)
p.add_argument("--port", type=int, required=True)
p.add_argument("--password", required=True)
p.add_argument("--scratch", required=True)  # a directory backup and restore may use
p.add_argument("--tds", default="7.4")
p.add_argument("--key", type=int, default=1000)  # first T_ClientLog key this run may use
args = p.parse_args()

CHINESE = "工作站一号·测试"          # GBK holds it: goes through varchar
BEYOND_GBK = "한국어 😀 中文"        # GBK does not: only nvarchar keeps it


if args.driver == "pymssql":
    import pymssql as dbapi

    def connect(database="VEVOREraVudo", password=args.password, autocommit=True):
        # pymssql names versions up to 7.3; without one FreeTDS begins with the newest, 7.4.
        version = {} if args.tds == "7.4" else {"tds_version": args.tds}
        c = dbapi.connect(server="127.0.0.1", port=args.port, user="sa", password=password,
                          database=database, charset="UTF-8", login_timeout=10, **version)
        c.autocommit(autocommit)
        return c

    PARAM = "%s"

    def number_of(e):
        a = e.args[0] if e.args and isinstance(e.args[0], tuple) else e.args
        return int(a[0]) if a and isinstance(a[0], int) else -1
else:
    import pyodbc as dbapi

    def connect(database="VEVOREraVudo", password=args.password, autocommit=True):
        cs = odbc_connection_string(args.port, password, database, args.tds)
        return dbapi.connect(cs, autocommit=autocommit, timeout=10)

    PARAM = "?"

    def number_of(e):
        # "[23000] [FreeTDS][SQL Server]Violation of ... (2627) (SQLExecDirectW)"
        import re
        m = re.search(r"\((\d+)\) \(SQL", str(e))
        return int(m.group(1)) if m else -1


def rows(cur):
    return [tuple(r) for r in cur.fetchall()]


# Login, and a wrong password refused with 18456.
conn = connect()
cur = conn.cursor()
ok("login")
try:
    connect(password=args.password + "x")
    fail("wrong password", "the login succeeded")
except dbapi.Error as e:
    if "18456" not in str(e) and number_of(e) != 18456:
        fail("wrong password", repr(e))
ok("wrong password refused (18456)")

# The catalogue query of the client programs.
cur.execute("select KeyID, DBName, AccName from AccList where DelFlag=0 order by KeyID")
got = rows(cur)
if got != [(1, "RUVIR_Sample", "示例账套")]:
    fail("catalogue query", got)
cur.execute("select name from master..sysdatabases order by name")
names = [r[0] for r in rows(cur)]
if "VEVOREraVudo" not in names or "master" not in names:
    fail("catalogue query", names)
ok("catalogue query")

# A login row with Chinese text, as the server writes it.
key = args.key
cur.execute("insert into T_ClientLog (KeyID, MashineIP, MashineName, ConnectPort, DBName, AccName, LoginUser, "
            "LoginTime, Closed) values (%d, '127.0.0.1', N'%s', 5001, 'RUVIR_Sample', N'示例账套', N'张三', "
            "GetDate(), 0)" % (key, CHINESE))
if cur.rowcount != 1:
    fail("T_ClientLog insert", f"rowcount {cur.rowcount}")
cur.execute("select MashineName, LoginUser, ConnectPort, Closed, LoginTime from T_ClientLog where KeyID = %d" % key)
got = rows(cur)
if len(got) != 1 or got[0][:4] != (CHINESE, "张三", 5001, 0) or got[0][4] is None:
    fail("T_ClientLog insert", got)
ok("T_ClientLog insert with Chinese text")

# A parameterised query.
cur.execute("select MashineName, ConnectPort from T_ClientLog where KeyID = " + PARAM + " and MashineIP = " + PARAM,
            (key, "127.0.0.1"))
got = rows(cur)
if got != [(CHINESE, 5001)]:
    fail("parameterised query", got)
cur.execute("update T_ClientLog set Closed = " + PARAM + ", AccName = " + PARAM + " where KeyID = " + PARAM,
            (1, "参数账套", key))
cur.execute("select Closed, AccName from T_ClientLog where KeyID = %d" % key)
got = rows(cur)
if got != [(1, "参数账套")]:
    fail("parameterised update", got)
ok("parameterised query")

# use: the session's database changes.
cur.execute("use master")
cur.execute("select count(*) from sysdatabases where name = 'VEVOREraVudo'")
if rows(cur) != [(1,)]:
    fail("use", "master's sysdatabases not reached")
cur.execute("use VEVOREraVudo")
cur.execute("select count(*) from AccList")
if rows(cur) != [(1,)]:
    fail("use", "back in VEVOREraVudo, AccList not reached")
ok("use")

# A transaction rolled back, through the driver's own transaction handling.
tconn = connect(autocommit=False)
tcur = tconn.cursor()
tcur.execute("insert into T_ClientLog (KeyID, MashineIP, Closed) values (%d, 'rolled back', 0)" % (key + 1))
tconn.rollback()
tcur.execute("select count(*) from T_ClientLog where KeyID = %d" % (key + 1))
if rows(tcur) != [(0,)]:
    fail("rolled-back transaction", "the row is still there")
tconn.commit()
tconn.close()
cur.execute("begin transaction; insert into T_ClientLog (KeyID, Closed) values (%d, 0)" % (key + 2))
cur.execute("rollback transaction")
cur.execute("select count(*), @@trancount from T_ClientLog where KeyID = %d" % (key + 2))
if rows(cur) != [(0, 0)]:
    fail("rolled-back transaction", "begin/rollback statements left the row or the transaction")
ok("transaction rolled back")

# Chinese text through varchar and nvarchar, and text only nvarchar can hold.
db = "TdsRound_" + args.driver + "_" + args.tds.replace(".", "")
cur.execute("use master")
cur.execute("create database " + db)
cur.execute("use " + db)
cur.execute("create table T (id int primary key, v varchar(40), n nvarchar(40), t text, d datetime, m money, "
            "x decimal(12,3), f float, s smallint, b bit)")
cur.execute("insert into T values (1, N'%s', N'%s', N'%s', '2014-01-31 13:45:10.500', 1234.5678, -98.765, "
            "0.125, -300, 1)" % (CHINESE, BEYOND_GBK, CHINESE * 20))
cur.execute("insert into T (id) values (2)")
cur.execute("select v, n, t, d, m, x, f, s, b from T order by id")
got = rows(cur)
import datetime
import decimal
first = got[0]
if first[0] != CHINESE or first[1] != BEYOND_GBK or first[2] != CHINESE * 20:
    fail("Chinese round trip", first[:3])
if first[3] != datetime.datetime(2014, 1, 31, 13, 45, 10, 500000) or decimal.Decimal(str(first[4])) != decimal.Decimal("1234.5678") \
        or decimal.Decimal(str(first[5])) != decimal.Decimal("-98.765") or first[6] != 0.125 or first[7] != -300 or first[8] not in (True, 1):
    fail("typed values", first)
if any(v is not None for v in got[1]):
    fail("NULLs", got[1])
ok("Chinese round trip through varchar and nvarchar; typed values and NULLs")

if args.driver == "pyodbc":  # pymssql writes bytes as 0x literals, which the instance does not read
    blob = bytes([0, 1, 2, 0xFF, 0, 0x80])
    cur.execute("create table B (id int primary key, b varbinary(16))")
    cur.execute("insert into B values (?, ?)", 1, blob)
    cur.execute("select b from B where id = 1")
    got = rows(cur)
    if got != [(blob,)]:
        fail("binary parameter", got)
    ok("binary parameter through varbinary")

# Errors with SQL Server's numbers.
for sql, number in (("insert into T (id) values (1)", 2627), ("select from where", 102),
                    ("select * from NoSuchTable", 208), ("insert into T (id, v) values (3, '%s')" % ("x" * 41), 8152)):
    try:
        cur.execute(sql)
        fail("errors", sql + " succeeded")
    except dbapi.Error as e:
        if number_of(e) != number:
            fail("errors", f"{sql}: {e!r}")
ok("errors 2627, 102, 208, 8152")

# Backup and restore through the connection.
bak = os.path.join(args.scratch, db + ".bak")
cur.execute("backup database %s to disk = N'%s'" % (db, bak))
while cur.nextset():
    pass
cur.execute("delete from T")
cur.execute("use master")
cur.execute("restore database %s from disk = N'%s' with replace" % (db, bak))
while cur.nextset():
    pass
cur.execute("select count(*) from %s..T" % db)
if rows(cur) != [(2,)]:
    fail("backup and restore", "the restored database has not its rows")
ok("backup and restore")

# Several result sets and a PRINT in one batch.
cur.execute("print 'hello'; select 1 as a; select N'二' as b, 2 as c")
first = rows(cur)
cur.nextset()
second = rows(cur)
if first != [(1,)] or second != [("二", 2)]:
    fail("several result sets", (first, second))
ok("several result sets")

# What drivers ask at their login and before they read a table.
cur.execute("select @@max_precision, cast(serverproperty('ProductVersion') as varchar(20)), schema_name(), "
            "user_name(), suser_sname(), host_name(), db_id('master')")
got = rows(cur)[0]
if got[:5] != (38, "10.50.1600.1", "dbo", "dbo", "sa") or not got[5] or got[6] != 1:
    fail("metadata functions", got)
cur.execute("select @@version")
version = rows(cur)[0][0]
if not version.startswith("Microsoft SQL Server 2008 R2 (RTM) - 10.50.1600.1"):
    fail("metadata functions", version)
cur.execute("set fmtonly on select KeyID, AccName from VEVOREraVudo..AccList set fmtonly off")
if [d[0] for d in cur.description] != ["KeyID", "AccName"] or rows(cur) != []:
    fail("set fmtonly", (cur.description, rows(cur)))
ok("metadata functions and fmtonly")

# The catalogue as ODBC's catalogue functions read it (SQLTables, SQLColumns, SQLPrimaryKeys,
# SQLForeignKeys, SQLStatistics, SQLGetTypeInfo) and as sp_help shows it.
cur.execute("use VEVOREraVudo")
if args.driver == "pyodbc":
    names = [r.table_name for r in cur.tables(tableType="TABLE")]
    if "AccList" not in names or "T_ClientLog" not in names:
        fail("catalogue calls", names)
    cols = [(r.column_name, r.type_name, r.nullable) for r in cur.columns(table="AccList")]
    if ("KeyID", "int", 0) not in cols or not any(c[0] == "AccName" and c[1] == "varchar" for c in cols):
        fail("catalogue calls", cols)
    keys = [(r.column_name, r.pk_name) for r in cur.primaryKeys("T_ClientLog")]
    if keys != [("KeyID", "PK_T_CLIENTLOG")]:
        fail("catalogue calls", keys)
    if list(cur.foreignKeys(table="AccList")) != []:
        fail("catalogue calls", "foreign keys of AccList")
    stats = [(r.index_name, r.column_name) for r in cur.statistics("T_ClientLog") if r.index_name]
    if ("PK_T_CLIENTLOG", "KeyID") not in stats:
        fail("catalogue calls", stats)
    # The (max) types have no length: SQL_SS_LENGTH_UNLIMITED (0) in every length of SQLColumns.
    cur.execute("create table LongNotes (Body nvarchar(max), Pic varbinary(max), Code nvarchar(10))")
    sizes = [(r.column_name, r.column_size, r.buffer_length) for r in cur.columns(table="LongNotes")]
    cur.execute("drop table LongNotes")
    if sizes != [("Body", 0, 0), ("Pic", 0, 0), ("Code", 10, 20)]:
        fail("catalogue calls", sizes)
    types = {r.type_name for r in cur.getTypeInfo()}
    if not {"int", "varchar", "nvarchar", "datetime", "decimal"} <= types:
        fail("catalogue calls", types)
else:
    cur.execute("exec sp_pkeys @table_name = %s", ("T_ClientLog",))
    keys = [(r[3], r[5]) for r in rows(cur)]
    if keys != [("KeyID", "PK_T_CLIENTLOG")]:
        fail("catalogue calls", keys)
cur.execute("exec sp_help 'AccList'")
cur.nextset()
columns = [r[0] for r in rows(cur)]
if columns[:2] != ["KeyID", "DBName"]:
    fail("catalogue calls", columns)
cur.execute("select TABLE_NAME from INFORMATION_SCHEMA.TABLES where TABLE_NAME = 'AccList'")
if rows(cur) != [("AccList",)]:
    fail("catalogue calls", "INFORMATION_SCHEMA.TABLES")
ok("catalogue calls and procedures")
conn.close()
print("DONE")
