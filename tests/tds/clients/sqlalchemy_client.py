"""SQLAlchemy 1.4 (Debian's python3-sqlalchemy) on its mssql+pymssql or mssql+pyodbc dialect, and pandas
through it: connect, inspect() of tables, columns, keys and indexes, the ORM's create_all, insert,
update and select in a transaction, paging with limit and offset, read_sql and to_sql. Prints one line
per step; exits 1 at the first wrong answer."""
import argparse
import datetime
import urllib.parse
from decimal import Decimal

from clientcheck import drop_when_free, fail, odbc_connection_string, ok

p = argparse.ArgumentParser()
p.add_argument("--dialect", choices=["pymssql", "pyodbc"], required=True)
p.add_argument("--port", type=int, required=True)
p.add_argument("--password", required=True)
args = p.parse_args()


import sqlalchemy as sa
from sqlalchemy import orm

database = "Sqla_" + args.dialect
password = urllib.parse.quote_plus(args.password)


def engine_for(db):
    if args.dialect == "pymssql":
        return sa.create_engine(f"mssql+pymssql://sa:{password}@127.0.0.1:{args.port}/{db}",
                                connect_args={"login_timeout": 10})
    odbc = odbc_connection_string(args.port, args.password, db)
    # Without fast_executemany: pyodbc binds its parameter arrays with SQL_ATTR_PARAM_BIND_OFFSET_PTR,
    # which FreeTDS 1.3's ODBC driver follows wrongly and crashes on before it sends anything. The
    # server's side of parameter arrays is tested through DBD::ODBC (perl_dbi.pl).
    return sa.create_engine("mssql+pyodbc:///?odbc_connect=" + urllib.parse.quote_plus(odbc))


# A database of its own, made through the dialect's own connection in autocommit.
with engine_for("master").connect().execution_options(isolation_level="AUTOCOMMIT") as c:
    c.exec_driver_sql(f"if db_id('{database}') is not null drop database {database}")
    c.exec_driver_sql(f"create database {database}")
engine = engine_for(database)

with engine.connect() as c:
    if engine.dialect.server_version_info[:2] != (10, 50):
        fail("connect", f"server version {engine.dialect.server_version_info!r}")
    if engine.dialect.default_schema_name != "dbo":
        fail("connect", f"default schema {engine.dialect.default_schema_name!r}")
    if c.execute(sa.text("select 1 + 1")).scalar() != 2:
        fail("connect", "select 1 + 1")
ok("connect")

Base = orm.declarative_base()


class Customer(Base):
    __tablename__ = "Customer"
    id = sa.Column(sa.Integer, primary_key=True)
    name = sa.Column(sa.String(40), nullable=False, index=True)
    credit = sa.Column(sa.Numeric(12, 2), nullable=True)
    joined = sa.Column(sa.DateTime, nullable=True)


class Purchase(Base):
    __tablename__ = "Purchase"
    id = sa.Column(sa.Integer, primary_key=True)
    customer_id = sa.Column(sa.Integer, sa.ForeignKey("Customer.id"), nullable=False)
    item = sa.Column(sa.Unicode(30), nullable=False)
    customer = orm.relationship(Customer, backref="purchases")


Base.metadata.create_all(engine)
ok("create_all")

# The ORM: insert (keys come back through OUTPUT inserted.id), update and select in one transaction.
with orm.Session(engine) as session, session.begin():
    people = [Customer(name=f"客户{i}", credit=Decimal(f"{i}.25"), joined=datetime.datetime(2024, 1, i + 1))
              for i in range(12)]
    session.add_all(people)
    session.flush()
    if sorted(p.id for p in people) != list(range(1, 13)):
        fail("orm insert", [p.id for p in people])
    people[0].purchases.append(Purchase(item="书"))
    people[0].credit = Decimal("99.50")
ok("orm insert")

with orm.Session(engine) as session:
    first = session.execute(sa.select(Customer).where(Customer.name == "客户0")).scalar_one()
    if first.credit != Decimal("99.50") or [p.item for p in first.purchases] != ["书"]:
        fail("orm select", (first.credit, [p.item for p in first.purchases]))
    if first.joined != datetime.datetime(2024, 1, 1):
        fail("orm select", first.joined)
    ok("orm select")
    page = session.execute(sa.select(Customer.id).order_by(Customer.id).limit(3).offset(4)).scalars().all()
    if page != [5, 6, 7]:
        fail("limit and offset", page)
    top = session.execute(sa.select(Customer.id).order_by(Customer.id.desc()).limit(2)).scalars().all()
    if top != [12, 11]:
        fail("limit", top)
    ok("limit and offset")

# A failed transaction leaves nothing behind.
try:
    with orm.Session(engine) as session, session.begin():
        session.add(Customer(name="gone"))
        session.flush()
        raise RuntimeError("roll back")
except RuntimeError:
    pass
with engine.connect() as c:
    if c.execute(sa.text("select count(*) from Customer where name = 'gone'")).scalar() != 0:
        fail("rollback", "the row stayed")
ok("rollback")

# Reflection.
inspector = sa.inspect(engine)
if sorted(inspector.get_table_names()) != ["Customer", "Purchase"]:
    fail("inspect tables", inspector.get_table_names())
if not inspector.has_table("Customer") or inspector.has_table("Nowhere"):
    fail("inspect tables", "has_table")
# has_table asks INFORMATION_SCHEMA.TABLES with its columns named in full ([INFORMATION_SCHEMA].[TABLES].
# [TABLE_NAME]), with a schema, and object_id('tempdb.dbo.[#name]', 'U') for a temporary table.
with engine.connect() as c:
    c.execute(sa.text("create table #Basket (id int)"))
    found = [sa.inspect(c).has_table(*a) for a in
             [("Customer", "dbo"), ("Customer", f"{database}.dbo"), ("Customer", "guest"), ("#Basket",), ("#Nowhere",)]]
    if found != [True, True, False, True, False]:
        fail("inspect tables", f"has_table {found}")
    names = list(c.execute(sa.text("select [INFORMATION_SCHEMA].[TABLES].[TABLE_NAME], dbo.Customer.name "
                                   "from [INFORMATION_SCHEMA].[TABLES], dbo.Customer")).keys())
    if names != ["TABLE_NAME", "name"]:
        fail("inspect tables", f"column names {names}")
columns = {c["name"]: c for c in inspector.get_columns("Customer")}
if list(columns) != ["id", "name", "credit", "joined"]:
    fail("inspect columns", list(columns))
if not isinstance(columns["id"]["type"], sa.Integer) or not columns["id"].get("autoincrement"):
    fail("inspect columns", columns["id"])
if not isinstance(columns["name"]["type"], sa.String) or columns["name"]["type"].length != 40 or \
        columns["name"]["nullable"]:
    fail("inspect columns", columns["name"])
if not isinstance(columns["credit"]["type"], sa.Numeric) or \
        (columns["credit"]["type"].precision, columns["credit"]["type"].scale) != (12, 2):
    fail("inspect columns", columns["credit"])
if not isinstance(columns["joined"]["type"], sa.DateTime):
    fail("inspect columns", columns["joined"])
ok("inspect columns")
if inspector.get_pk_constraint("Customer")["constrained_columns"] != ["id"]:
    fail("inspect keys", inspector.get_pk_constraint("Customer"))
fks = inspector.get_foreign_keys("Purchase")
if len(fks) != 1 or fks[0]["referred_table"] != "Customer" or fks[0]["constrained_columns"] != ["customer_id"] \
        or fks[0]["referred_columns"] != ["id"]:
    fail("inspect keys", fks)
ok("inspect keys")
indexes = inspector.get_indexes("Customer")
if [(i["name"], i["column_names"], bool(i["unique"])) for i in indexes] != [("ix_Customer_name", ["name"], False)]:
    fail("inspect indexes", indexes)
ok("inspect indexes")

# The whole table reflected and read back through Core.
meta = sa.MetaData()
purchase = sa.Table("Purchase", meta, autoload_with=engine)
with engine.connect() as c:
    rows = c.execute(sa.select(purchase.c.item, purchase.c.customer_id)).all()
if rows != [("书", 1)]:
    fail("reflected table", rows)
ok("reflected table")

# pandas through the engine.
import pandas as pd

frame = pd.read_sql("select id, name, credit from Customer where id <= 3 order by id", engine)
if list(frame.columns) != ["id", "name", "credit"] or list(frame["id"]) != [1, 2, 3] or frame["name"][1] != "客户1":
    fail("pandas read_sql", frame)
ok("pandas read_sql")
scores = pd.DataFrame({"player": [f"p{i}" for i in range(500)], "score": [i * 1.5 for i in range(500)],
                       "level": [i % 7 for i in range(500)]})
scores.to_sql("Scores", engine, index=False, chunksize=200)
scores.to_sql("Scores", engine, index=False, if_exists="append")
back = pd.read_sql_table("Scores", engine)
if len(back) != 1000 or back["score"].sum() != 2 * scores["score"].sum() or back["level"].max() != 6:
    fail("pandas to_sql", back.describe())
ok("pandas to_sql")

engine.dispose()
with engine_for("master").connect().execution_options(isolation_level="AUTOCOMMIT") as c:
    drop_when_free(c.exec_driver_sql, database)
print("DONE")
