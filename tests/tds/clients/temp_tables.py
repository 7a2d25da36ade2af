"""Temporary tables through ruvir-sqlservr with pymssql: a #table lives across the batches of its
connection (also inside pymssql's own transaction), no other connection sees it, it goes when its
connection closes, and one a procedure makes goes when the procedure ends. Prints PASS or FAIL per step."""
from clientcheck import check, finish, port_and_password, pymssql_connect

args = port_and_password()

import pymssql


def connect(autocommit):
    return pymssql_connect(args, autocommit)


def error_number(cur, sql):
    try:
        cur.execute(sql)
        cur.fetchall()
        return 0
    except pymssql.Error as e:
        a = e.args[0] if e.args and isinstance(e.args[0], tuple) else e.args
        return int(a[0]) if a and isinstance(a[0], int) else -1


setup = connect(True)
setup.cursor().execute("if object_id('FillTemp') is not null drop procedure FillTemp")
setup.cursor().execute("create procedure FillTemp as\nset nocount on\ncreate table #Inner (n int)\n"
                       "insert into #Inner values (1)\ninsert into #Work (n) select n + 100 from #Inner")
setup.close()

a = connect(False)  # pymssql's default: every batch inside a transaction
cur = a.cursor()
cur.execute("create table #Work (n int, name varchar(10))")
cur.execute("insert into #Work values (%d, %s)", (1, "one"))
cur.execute("insert into #Work values (%d, %s)", (2, "two"))
a.commit()
cur.execute("select n, name from #Work order by n")
check("rows across batches", cur.fetchall(), [(1, "one"), (2, "two")])
cur.execute("select n * 10 as n into #Copy from #Work")
cur.execute("select sum(n) from #Copy")
check("select into across batches", cur.fetchall(), [(30,)])
cur.execute("exec FillTemp")
cur.execute("select max(n) from #Work")
check("procedure wrote the caller's table", cur.fetchall(), [(101,)])
check("procedure's own table gone", error_number(cur, "select * from #Inner"), 208)
a.rollback()

b = connect(True)
check("other connection does not see it", error_number(b.cursor(), "select * from #Work"), 208)
bcur = b.cursor()
bcur.execute("declare @t table (n int) insert into @t values (5) select n from @t")
check("table variable", bcur.fetchall(), [(5,)])
check("table variable gone after its batch", error_number(bcur, "select * from @t"), 1087)

cur.execute("select count(*) from #Work")
check("still there in the first connection", cur.fetchall(), [(2,)])
a.close()
a = connect(True)
check("gone with its connection", error_number(a.cursor(), "select * from #Work"), 208)
a.close()
b.close()
finish()
print("DONE")
