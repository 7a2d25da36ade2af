"""Runs a SQL Server install script through pymssql against ruvir-sqlservr the way SQL Server's own
tools do: split at lines that hold only GO, each batch sent as it is. Prints how many batches succeeded,
the first errors, and for every table the script inserts into the rows the script inserts against the
rows the database holds. Exits 1 when a batch failed or a table's count differs."""
import argparse
import decimal
import os
import re
import sys

import pymssql

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--password", required=True)
p.add_argument("--script", required=True)
p.add_argument("--database", required=True)  # the database the script makes
p.add_argument("--show", type=int, default=int(os.environ.get("RUVIR_SCRIPT_SHOW", "8")))  # failed batches printed
args = p.parse_args()

text = open(args.script, encoding="utf-8-sig").read()
batches = [b for b in re.split(r"^[ \t]*go[ \t]*(?:--[^\n]*)?\r?$", text, flags=re.M | re.I) if b.strip()]



def rows_after(pos):
    """The row constructors of a VALUES list that begins at pos: (...), (...) ..."""
    n, depth, i = 0, 0, pos
    while i < len(text):
        c = text[i]
        if c == "'":
            i = text.index("'", i + 1)
            while i + 1 < len(text) and text[i + 1] == "'":
                i = text.index("'", i + 2)
        elif c == "(":
            if depth == 0:
                n += 1
            depth += 1
        elif c == ")":
            depth -= 1
        elif depth == 0 and not c.isspace() and c != ",":
            break
        i += 1
    return n


# The rows each INSERT ... VALUES of the script adds, by table.
expected = {}
for m in re.finditer(r"^\s*insert\s+(?:into\s+)?(?:(?:\[dbo\]|dbo)\.)?(\[[^\]]+\]|\"[^\"]+\"|\w+)\s*(?:\([^)]*\))?\s*values",
                     text, flags=re.M | re.I):
    name = m.group(1).strip('[]"')
    expected.setdefault(name.lower(), [name, 0])[1] += rows_after(m.end())

conn = pymssql.connect(server="127.0.0.1", port=args.port, user="sa", password=args.password,
                       database="master", charset="UTF-8", login_timeout=10, autocommit=True)
cur = conn.cursor()
if not re.search(r"^\s*create\s+database", text, flags=re.M | re.I):
    # A script that makes no database of its own runs in the database it is given (Northwind's).
    cur.execute(f"if db_id('{args.database}') is not null drop database [{args.database}]")
    cur.execute(f"create database [{args.database}]")
    cur.execute(f"use [{args.database}]")
good = 0
failures = []
for i, batch in enumerate(batches):
    try:
        cur.execute(batch)
        while True:
            if cur.description:
                cur.fetchall()
            if not cur.nextset():
                break
        good += 1
    except pymssql.Error as e:
        first = batch.strip().splitlines()[0][:70]
        detail = e.args[1] if len(e.args) > 1 else e
        if isinstance(detail, bytes):
            detail = detail.decode("utf-8", "replace").split("DB-Lib error")[0]
        failures.append(
            f"batch {i + 1} ({first}): {str(detail)[:200]}")
print(f"{args.script.rsplit('/', 1)[-1]}: {good} of {len(batches)} batches succeeded")
for f in failures[: args.show]:
    print("  " + f)

wrong = 0
try:
    cur.execute(f"use [{args.database}]")
    for key, (name, n) in sorted(expected.items()):
        try:
            cur.execute(f'select count(*) from [{name}]')
            have = cur.fetchone()[0]
        except pymssql.Error:
            have = None
        if have != n:
            wrong += 1
        print(f"  {name}: {have} of {n} rows{'' if have == n else '  WRONG'}")
except pymssql.Error as e:
    print(f"  database {args.database} cannot be used: {e}")
    wrong += 1
# Northwind's views that compute money (one over another), against Python's decimal over the same rows:
# UnitPrice*Quantity is money, times (1-Discount) a float, converted to money (the shortest form of
# the float rounded half away from zero to 4 places) and summed exactly.
if args.database == "Northwind" and not failures:
    # Discount is real, which the instance holds as a double: read it as one (a real on the wire is 4 bytes)
    cur.execute('select OrderID, ProductID, UnitPrice, Quantity, cast(Discount as float) from [Order Details]')
    extended, subtotal = {}, {}
    for order, product, price, quantity, discount in cur.fetchall():
        x = float(price * quantity) * (1 - discount) / 100
        m = decimal.Decimal(repr(x)).quantize(decimal.Decimal("0.0001"), decimal.ROUND_HALF_UP) * 100
        extended[(order, product)] = m
        subtotal[order] = subtotal.get(order, 0) + m
    views = [
        ("Order Details Extended", "select OrderID, ProductID, ExtendedPrice from [Order Details Extended]",
         lambda r: (r[0], r[1]), extended),
        ("Order Subtotals", "select OrderID, Subtotal from [Order Subtotals]", lambda r: r[0], subtotal),
        ("Summary of Sales by Year", "select OrderID, Subtotal from [Summary of Sales by Year]",
         lambda r: r[0], subtotal),
    ]
    for view, query, key, want in views:
        try:
            cur.execute(query)
            rows = cur.fetchall()
            bad = [r for r in rows if not isinstance(r[-1], decimal.Decimal) or r[-1] != want[key(r)]]
            detail = f"{len(rows)} rows" + (f", {len(bad)} differ, e.g. {bad[0]}" if bad else "")
        except pymssql.Error as e:
            bad, detail = True, str(e)
        if bad or not rows:
            wrong += 1
        print(f"  view {view}: {detail}{'  WRONG' if bad or not rows else ''}")
# Northwind's procedures, called as drivers call them (RPC by name), give what the same query computes
# over the loaded data.
if args.database == "Northwind" and not failures:
    checks = [
        ("CustOrderHist", ("ALFKI",),
         "select P.ProductName, sum(OD.Quantity) from Products P, [Order Details] OD, Orders O "
         "where O.CustomerID = 'ALFKI' and O.OrderID = OD.OrderID and OD.ProductID = P.ProductID "
         "group by P.ProductName"),
        ("Ten Most Expensive Products", (),
         "select top 10 ProductName, UnitPrice from Products order by UnitPrice desc"),
    ]
    for proc, params, query in checks:
        try:
            cur.callproc(proc, params)
            got = sorted(tuple(r) for r in cur.fetchall())
            cur.execute(query)
            want = sorted(tuple(r) for r in cur.fetchall())
            same = got == want and len(want) > 0
        except pymssql.Error as e:
            got, same = str(e), False
        if not same:
            wrong += 1
        print(f"  procedure {proc}: {len(got) if isinstance(got, list) else got} rows"
              f"{'' if same else '  WRONG'}")
print("DONE" if not failures and not wrong else "INCOMPLETE")
sys.exit(0 if not failures and not wrong else 1)
