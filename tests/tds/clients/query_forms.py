"""SQLAlchemy 1.4 over pymssql against the local instance: paging with .limit().offset() (which the
mssql dialect writes for SQL Server 2008 R2 as a ROW_NUMBER() numbered sub-query), a recursive CTE walking
a chart of accounts (subjects with their parents, as a book-keeping client walks its chart, once written
by hand and once built by SQLAlchemy's cte(recursive=True)), and a running balance in money that arrives
as exact decimals; a MERGE with OUTPUT, a table-valued function under CROSS and OUTER APPLY, MERGE's TOP,
INSERT DEFAULT VALUES and OUTPUT of source columns, PIVOT and UNPIVOT, STRING_SPLIT. Prints one line per step; exits 1 at the first wrong answer."""
import argparse
import sys
from decimal import Decimal

import sqlalchemy as sa

from clientcheck import drop_when_free

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--password", required=True)
args = p.parse_args()


def fail(step, detail):
    print(f"FAIL {step}: {detail}")
    sys.exit(1)


def check(step, got, want):
    if got != want:
        fail(step, f"got {got!r}, want {want!r}")
    print(f"PASS {step}", flush=True)


url = sa.engine.URL.create("mssql+pymssql", username="sa", password=args.password, host="127.0.0.1",
                           port=args.port, database="master")
admin = sa.create_engine(url, isolation_level="AUTOCOMMIT", future=True)
with admin.connect() as c:
    c.execute(sa.text("if db_id('QueryForms') is not null drop database QueryForms"))
    c.execute(sa.text("create database QueryForms"))
admin.dispose()

engine = sa.create_engine(url.set(database="QueryForms"), future=True)
meta = sa.MetaData()
subjects = sa.Table("Subjects", meta,
                    sa.Column("Code", sa.String(20), primary_key=True),
                    sa.Column("Name", sa.Unicode(50), nullable=False),
                    sa.Column("Parent", sa.String(20), nullable=True))
lines = sa.Table("VoucherLines", meta,
                 sa.Column("Id", sa.Integer, primary_key=True, autoincrement=False),
                 sa.Column("Subject", sa.String(20), nullable=False),
                 sa.Column("Amount", sa.dialects.mssql.MONEY, nullable=False))
# checkfirst=False: the tables are new in a new database.
meta.create_all(engine, checkfirst=False)

chart = [("1001", "库存现金", None), ("1002", "银行存款", None), ("100201", "工商银行", "1002"),
         ("10020101", "基本户", "100201"), ("10020102", "一般户", "100201"), ("100202", "建设银行", "1002"),
         ("2202", "应付账款", None), ("220201", "供应商甲", "2202")]
amounts = ["100.10", "-20.05", "0.01", "1234.5678", "-0.0001", "300", "-1000.25", "7.77", "12.34", "-5",
           "42.4242", "99.99"]
with engine.begin() as c:
    c.execute(subjects.insert(), [{"Code": a, "Name": b, "Parent": p} for a, b, p in chart])
    c.execute(lines.insert(), [{"Id": i + 1, "Subject": chart[i % len(chart)][0], "Amount": Decimal(a)}
                               for i, a in enumerate(amounts)])

with engine.connect() as c:
    version = c.dialect.server_version_info
    print(f"server version {version}", flush=True)

    # .limit().offset(): rows 4 to 8 by Id; the dialect writes ROW_NUMBER() OVER (ORDER BY ...) for 10.50.
    q = sa.select(lines.c.Id, lines.c.Amount).order_by(lines.c.Id).limit(5).offset(3)
    rows = c.execute(q).all()
    check("limit/offset page", [(r.Id, r.Amount) for r in rows],
          [(i + 1, Decimal(amounts[i])) for i in range(3, 8)])
    check("page amounts exact", [r.Amount.as_tuple().exponent for r in rows], [-4] * 5)
    rows = c.execute(sa.select(subjects.c.Code).order_by(subjects.c.Code.desc()).offset(6)).all()
    check("offset only", [r.Code for r in rows], ["1002", "1001"])

    # The chart walked from its roots, by hand: each subject with its parent's name and its depth.
    walk = sa.text("""
        with Chart (Code, Name, Parent, ParentName, Depth, Path) as (
            select Code, Name, Parent, cast(null as nvarchar(50)), 1, cast(Code as varchar(200))
            from Subjects where Parent is null
            union all
            select s.Code, s.Name, s.Parent, c.Name, c.Depth + 1, cast(c.Path + '/' + s.Code as varchar(200))
            from Subjects s join Chart c on s.Parent = c.Code
        )
        select Code, Name, ParentName, Depth, Path from Chart order by Path""")
    rows = c.execute(walk).all()
    check("recursive chart", [tuple(r) for r in rows], [
        ("1001", "库存现金", None, 1, "1001"),
        ("1002", "银行存款", None, 1, "1002"),
        ("100201", "工商银行", "银行存款", 2, "1002/100201"),
        ("10020101", "基本户", "工商银行", 3, "1002/100201/10020101"),
        ("10020102", "一般户", "工商银行", 3, "1002/100201/10020102"),
        ("100202", "建设银行", "银行存款", 2, "1002/100202"),
        ("2202", "应付账款", None, 1, "2202"),
        ("220201", "供应商甲", "应付账款", 2, "2202/220201"),
    ])

    # The same descent built by SQLAlchemy: the subjects under 1002.
    top = sa.select(subjects.c.Code, subjects.c.Parent).where(subjects.c.Code == "1002").cte("tree", recursive=True)
    s = subjects.alias("s")
    tree = top.union_all(sa.select(s.c.Code, s.c.Parent).where(s.c.Parent == top.c.Code))
    rows = c.execute(sa.select(tree.c.Code).order_by(tree.c.Code)).all()
    check("cte(recursive=True)", [r.Code for r in rows], ["1002", "100201", "10020101", "10020102", "100202"])

    # A running balance per subject's top-level account, as exact money.
    running = sa.func.sum(lines.c.Amount).over(order_by=lines.c.Id)
    rows = c.execute(sa.select(lines.c.Id, running.label("Balance")).order_by(lines.c.Id)).all()
    total, want = Decimal("0"), []
    for i, a in enumerate(amounts):
        total += Decimal(a)
        want.append((i + 1, total.quantize(Decimal("0.0001"))))
    check("running balance", [(r.Id, r.Balance) for r in rows], want)
    check("balance is money", [r.Balance.as_tuple().exponent for r in rows], [-4] * len(amounts))

# MERGE of the day's balances into a copy of the chart: an update, an insert and a delete, with OUTPUT's
# $action and the old and new names, in one transaction.
with engine.begin() as c:
    c.execute(sa.text("select Code, Name into ChartCopy from Subjects where Parent is null"))
    rows = c.execute(sa.text("""
        merge ChartCopy as t
        using (values ('1001', N'现金'), ('6001', N'主营业务收入')) as s (Code, Name) on t.Code = s.Code
        when matched then update set Name = s.Name
        when not matched then insert (Code, Name) values (s.Code, s.Name)
        when not matched by source and t.Code = '2202' then delete
        output $action as Act, deleted.Name as OldName, inserted.Name as NewName;""")).all()
    check("merge output", sorted(tuple(r) for r in rows), [
        ("DELETE", "应付账款", None), ("INSERT", None, "主营业务收入"), ("UPDATE", "库存现金", "现金")])
    rows = c.execute(sa.text("select Code, Name from ChartCopy order by Code")).all()
    check("merge result", [tuple(r) for r in rows], [("1001", "现金"), ("1002", "银行存款"), ("6001", "主营业务收入")])

# A table-valued function applied to each subject: its direct children, the childless kept with nulls
# by OUTER APPLY; a MERGE whose OUTPUT names the source's columns, with TOP and INSERT DEFAULT VALUES.
with engine.begin() as c:
    c.execute(sa.text("create function dbo.Children (@code varchar(20)) returns table as return "
                      "select Code as Child, Name as ChildName from Subjects where Parent = @code"))
with engine.connect() as c:
    rows = c.execute(sa.text("select s.Code, k.Child from Subjects s cross apply dbo.Children(s.Code) k "
                             "order by s.Code, k.Child")).all()
    check("cross apply function", [tuple(r) for r in rows], [
        ("1002", "100201"), ("1002", "100202"), ("100201", "10020101"), ("100201", "10020102"),
        ("2202", "220201")])
    rows = c.execute(sa.text("select s.Code, k.ChildName from Subjects s outer apply Children(s.Code) k "
                             "where s.Parent is null order by s.Code, k.Child")).all()
    check("outer apply function", [tuple(r) for r in rows], [
        ("1001", None), ("1002", "工商银行"), ("1002", "建设银行"), ("2202", "供应商甲")])
with engine.begin() as c:
    c.execute(sa.text("create table Stamps (Id int identity(1, 1) primary key, Kind varchar(4) default 'JV')"))
    rows = c.execute(sa.text("merge Stamps as t using (values (N'甲'), (N'乙')) as s (Who) on 1 = 0 "
                             "when not matched then insert default values "
                             "output $action, inserted.Id, inserted.Kind, s.Who;")).all()
    check("merge default values", sorted(tuple(r) for r in rows), [("INSERT", 1, "JV", "甲"), ("INSERT", 2, "JV", "乙")])
    c.execute(sa.text("merge top (1) Stamps as t using Stamps as s on t.Id = s.Id when matched then delete;"))
    check("merge top", c.execute(sa.text("select count(*) from Stamps")).scalar(), 1)

# PIVOT of the lines' amounts by subject into columns, UNPIVOT back to rows, and STRING_SPLIT's value
# column described to the driver as varchar of the text's length.
with engine.connect() as c:
    rows = c.execute(sa.text("""
        select [1001], [1002] from (select Subject, Amount from VoucherLines) s
        pivot (sum(Amount) for Subject in ([1001], [1002])) p""")).all()
    want = [sum(Decimal(a) for i, a in enumerate(amounts) if chart[i % len(chart)][0] == code) for code in ("1001", "1002")]
    check("pivot", [tuple(r) for r in rows], [tuple(want)])
    rows = c.execute(sa.text("""
        select Side, Amount from (select cast(1.5 as money) as Debit, cast(null as money) as Credit) s
        unpivot (Amount for Side in (Debit, Credit)) u""")).all()
    check("unpivot", [tuple(r) for r in rows], [("Debit", Decimal("1.5"))])
    result = c.execute(sa.text("select value from string_split(cast('a,b' as varchar(10)), ',')"))
    check("string_split rows", [r.value for r in result.all()], ["a", "b"])

engine.dispose()
with admin.connect() as c:
    drop_when_free(lambda sql: c.execute(sa.text(sql)), "QueryForms")
print("DONE")
