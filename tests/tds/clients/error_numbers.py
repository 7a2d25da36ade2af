"""Faulty statements of every kind through ruvir-sqlservr: each must fail with SQL Server's error number
(never 50000, which is RAISERROR's) and a message of SQL Server's, never SQLite's own words.
Prints one line per statement; exits 1 when any is answered wrong."""
import argparse
import re
import sys

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--password", required=True)
args = p.parse_args()

import pymssql

TABLES = """
create table t (k int primary key, name varchar(5) not null, amt decimal(5,2), m money, d datetime, b tinyint)
create table u (k int primary key, k2 int)
insert t values (1, 'a', 1, 1, '2012-01-01', 1)
insert u values (1, 1)
"""

# (statement, SQL Server's number)
CASES = [
    ("select * from", 102),
    ("select * from t where", 102),
    ("select count(*) from t group by", 102),
    ("select 1 from t having", 102),
    ("select * from nosuch", 208),
    ("insert into nosuch values (1)", 208),
    ("delete from nosuch", 208),
    ("select nosuch from t", 207),
    ("update t set nosuch = 1", 207),
    ("select x.k from t", 4104),
    ("insert t values (1, 'a', 1, 1, '2012-01-01', 1)", 2627),
    ("insert t (k) values (2)", 515),
    ("insert t values (3, 'toolongname', 1, 1, null, 1)", 8152),
    ("insert t values (4, 'a', 1000, 1, null, 1)", 8115),
    ("insert t values (5, 'a', 'abc', 1, null, 1)", 8114),
    ("insert t values (6, 'a', 1, 'abc', null, 1)", 235),
    ("insert t values (7, 'a', 1, 1, 'notadate', 1)", 241),
    ("insert t values (8, 'a', 1, 1, null, 256)", 8115),
    ("insert t values (9, 'a', 1, 1, '2012-02-30', 1)", 242),
    ("update t set amt = 12345 where k = 1", 8115),
    ("update t set m = 'x' where k = 1", 235),
    ("update t set d = 'x' where k = 1", 241),
    ("select cast('abc' as int)", 245),
    ("select convert(int, 'x1')", 245),
    ("select cast('1x' as bigint)", 245),
    ("select cast('abc' as decimal(10,2))", 8114),
    ("select convert(decimal(5,2), 'x')", 8114),
    ("select cast('abc' as money)", 235),
    ("select cast('abc' as datetime)", 241),
    ("select cast('2012-02-30' as datetime)", 242),
    ("select cast(1000 as decimal(3,0))", 8115),
    ("select cast(300 as tinyint)", 8115),
    ("select cast(2147483647 as int) + 1", 8115),
    ("select 46341 * 46341", 8115),
    ("select cast(99999999999999999999999999999999999999 as decimal(38,0)) * 10", 8115),
    ("select 1/0", 8134),
    ("select 1.0/0", 8134),
    ("select cast(1 as money) / 0", 8134),
    ("select 5 % 0", 8134),
    ("select @undeclared", 137),
    ("declare @i int set @i = 'abc'", 245),
    ("declare @d datetime set @d = 'abc'", 241),
    ("declare @m money set @m = 'abc'", 235),
    ("declare @n decimal(5,2) set @n = 123456", 8115),
    ("declare @t tinyint set @t = 256", 8115),
    ("select k from t join u on t.k = u.k", 209),
    ("update t set b = 2 from t join u on t.k = u.k where k = 1", 209),
    ("delete t from t as a join t as b on a.k = b.k", 8154),
    ("drop table nosuch", 3701),
    ("create table t (k int)", 2714),
    ("select nosuchfunc(1)", 195),
    ("commit transaction", 3902),
    ("rollback transaction", 3903),
    ("use nosuchdb", 911),
    ("select * from t order by", 102),
    ("insert t values (10, 'a', 1, 1, null, 1", 102),
    ("select 'a' +", 102),
]

SQLITE_WORDS = re.compile(r"sqlite|no such (table|column|function|index)|syntax error|unrecognized token|"
                          r"constraint failed|datatype mismatch|integer overflow|misuse|malformed|"
                          r"ambiguous column name:|near \"", re.I)


def connect():
    c = pymssql.connect(server="127.0.0.1", port=args.port, user="sa", password=args.password,
                        database="master", login_timeout=10)
    c.autocommit(True)
    return c


c = connect()
try:
    c.cursor().execute("create database ErrDb")
except pymssql.Error:
    pass  # made by an earlier run on this server
c.close()
c = pymssql.connect(server="127.0.0.1", port=args.port, user="sa", password=args.password,
                    database="ErrDb", login_timeout=10)
c.autocommit(True)
cur = c.cursor()
cur.execute("if object_id('t') is not null drop table t")
cur.execute("if object_id('u') is not null drop table u")
cur.execute(TABLES)

wrong = 0
for sql, want in CASES:
    try:
        cur.execute(sql)
        while cur.nextset():
            pass
        print(f"FAIL no error: {sql}")
        wrong += 1
        continue
    except pymssql.Error as e:
        a = e.args[0] if e.args and isinstance(e.args[0], tuple) else e.args
        number = int(a[0]) if a and isinstance(a[0], int) else -1
        text = a[1].decode("utf-8", "replace") if len(a) > 1 and isinstance(a[1], bytes) else str(e)
        text = text.split("DB-Lib error")[0].strip()
        if number in (-1, 0, 50000) or SQLITE_WORDS.search(text):
            print(f"FAIL {number} {text!r}: {sql}")
            wrong += 1
        elif number != want:
            print(f"FAIL number {number}, SQL Server's is {want} ({text!r}): {sql}")
            wrong += 1
        else:
            print(f"PASS {number}: {sql}")
print(f"{len(CASES) - wrong} of {len(CASES)} faulty statements answered with SQL Server's number")
if wrong:
    sys.exit(1)
print("DONE")
