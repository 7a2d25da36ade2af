"""Table-valued functions, compound assignment, ALTER COLUMN and sp_rename through ruvir-sqlservr with
pymssql: a function's rows in FROM with a parameter sent as an RPC parameter, sp_helptext's lines of an
inline function, a procedure that uses += called by name with an OUTPUT parameter, a rescaled column
read back with its new type, and a renamed table still filled by its identity. Prints PASS or FAIL per
step."""
import decimal

from clientcheck import check, finish, port_and_password, pymssql_connect

args = port_and_password()

import pymssql

c = pymssql_connect(args, True)
cur = c.cursor()
cur.execute("if db_id('ProgDb') is not null drop database ProgDb")
cur.execute("create database ProgDb")
cur.execute("use ProgDb")
cur.execute("create table Line (Acc int, Amount decimal(10,2))")
cur.execute("insert into Line values (1, 2.50), (1, 3.25), (2, 10)")
cur.execute("create function dbo.AccountLines (@acc int) returns table as\nreturn select Amount from Line where Acc = @acc")
cur.execute("create function dbo.Series (@n int) returns @t table (i int) as begin\n"
            "declare @k int = 1\nwhile @k <= @n begin insert into @t values (@k) set @k += 1 end\nreturn\nend")
cur.execute("select sum(Amount) from dbo.AccountLines(%d)", (1,))
check("inline function with a parameter", cur.fetchall(), [(decimal.Decimal("5.75"),)])
cur.execute("select count(*), sum(s.i) from dbo.Series(%d) s join dbo.AccountLines(2) l on l.Amount > s.i", (12,))
check("multi-statement function joined", cur.fetchall(), [(9, 45)])
cur.execute("exec sp_helptext 'dbo.AccountLines'")
check("sp_helptext lines", [r[0].rstrip("\r\n") for r in cur.fetchall()],
      ["create function dbo.AccountLines (@acc int) returns table as",
       "return select Amount from Line where Acc = @acc"])

cur.execute("create procedure Total @acc int, @sum int output as\n"
            "set @sum = 1\nset @sum += (select count(*) from Line where Acc = @acc)\nset @sum *= 2")
result = cur.callproc("Total", (1, pymssql.output(int)))
check("procedure with += and *= and an output parameter", result[1], 6)

cur.execute("alter table Line alter column Amount decimal(12,4) not null")
cur.execute("select Amount from Line where Acc = 2")
check("rescaled column", (cur.fetchall(), cur.description[0][1]), ([(decimal.Decimal("10.0000"),)], 5))
cur.execute("create table Doc (DocID int identity(1,1) primary key, Memo varchar(10))")
cur.execute("insert into Doc (Memo) values ('a')")
cur.execute("exec sp_rename 'Doc', 'Document'")
cur.execute("insert into Document (Memo) values ('b') select scope_identity()")
check("renamed table keeps its identity", cur.fetchall(), [(decimal.Decimal(2),)])
cur.execute("use master")
cur.execute("drop database ProgDb")
c.close()
finish()
print("DONE")
