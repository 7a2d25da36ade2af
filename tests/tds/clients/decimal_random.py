"""Decimal arithmetic of ruvir-sqlservr against Python's decimal module, which applies SQL Server's rules
for the precision and scale of results ("Precision, scale, and length (Transact-SQL)"): random operands
of random decimal(p,s) types, + - * / %, compared value for value and scale for scale through pymssql;
then columns of random decimal(p,s) up to 38 digits, filled with random values, read back, summed,
ordered and searched. Prints one line per step; exits 1 at the first wrong answer."""
import argparse
import decimal
import random

from decimal import Decimal

from clientcheck import fail

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--password", required=True)
p.add_argument("--count", type=int, default=4000)
p.add_argument("--seed", type=int, default=20261213)
args = p.parse_args()

import pymssql

ctx = decimal.Context(prec=200, rounding=decimal.ROUND_HALF_UP, Emax=999999, Emin=-999999)
decimal.setcontext(ctx)


def result_type(op, p1, s1, p2, s2):
    if op in "+-":
        s = max(s1, s2)
        p = max(p1 - s1, p2 - s2) + s + 1
    elif op == "*":
        p, s = p1 + p2 + 1, s1 + s2
    elif op == "/":
        s = max(6, s1 + p2 + 1)
        p = p1 - s1 + s2 + s
    else:
        s = max(s1, s2)
        p = min(p1 - s1, p2 - s2) + s
    if p > 38:
        integral = p - s
        s = min(s, 38 - integral) if integral <= 32 else min(s, 6)
        p = 38
    return p, s


def expected(op, a, b, p, s):
    """The value SQL Server gives, or the number of the error it raises."""
    if op in "/%" and b == 0:
        return 8134
    exact = {"+": lambda: a + b, "-": lambda: a - b, "*": lambda: a * b,
             "/": lambda: a / b, "%": lambda: a % b}[op]()  # % keeps the dividend's sign, as in T-SQL
    q = exact.quantize(Decimal(1).scaleb(-s))
    if q == 0:
        q = abs(q)
    if abs(q) >= Decimal(10) ** (p - s):
        return 8115
    return q


def operand(rng):
    pr = rng.choice([rng.randint(1, 38), rng.randint(1, 18), rng.randint(1, 9)])
    sc = rng.randint(0, pr)
    integral = rng.randint(0, pr - sc)
    digits = "".join(rng.choice("0123456789") for _ in range(integral)) or "0"
    frac = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, sc)))
    if frac and rng.random() < 0.3:
        frac = frac[:-1] + "5"  # ties, to test rounding
    text = ("-" if rng.random() < 0.4 else "") + digits + ("." + frac if frac else "")
    if rng.random() < 0.05:
        text = "0"
    return pr, sc, Decimal(text), f"cast('{text}' as decimal({pr},{sc}))"


rng = random.Random(args.seed)
conn = pymssql.connect(server="127.0.0.1", port=args.port, user="sa", password=args.password,
                       database="master", login_timeout=10)
conn.autocommit(True)
cur = conn.cursor()

cases, errors = [], []
while len(cases) + len(errors) < args.count:
    op = rng.choice("+-*/%")
    p1, s1, a, ta = operand(rng)
    p2, s2, b, tb = operand(rng)
    p, s = result_type(op, p1, s1, p2, s2)
    want = expected(op, a, b, p, s)
    case = (f"{ta} {op} {tb}", want, s)
    (errors if isinstance(want, int) else cases).append(case)

print(f"seed {args.seed}: {len(cases)} results, {len(errors)} errors", flush=True)
checked = 0
for i in range(0, len(cases), 100):
    chunk = cases[i:i + 100]
    cur.execute("select " + ", ".join(e for e, _, _ in chunk))
    row = cur.fetchone()
    for (expr, want, s), got in zip(chunk, row):
        if not isinstance(got, Decimal):
            fail("type", f"{expr}: {got!r} is not a Decimal")
        if got != want or got.as_tuple().exponent != -s:
            fail("value", f"{expr}: got {got}, want {want} (scale {s})")
        checked += 1
print(f"PASS {checked} results equal Python's, at SQL Server's scales", flush=True)

for expr, number, _ in errors[:300]:
    try:
        cur.execute("select " + expr)
        cur.fetchall()
        fail("error", f"{expr}: no error, want {number}")
    except pymssql.DatabaseError as e:
        a = e.args[0] if e.args and isinstance(e.args[0], tuple) else e.args
        got = int(a[0]) if a and isinstance(a[0], int) else -1
        if got != number:
            fail("error", f"{expr}: error {got} ({e}), want {number}")
print(f"PASS {min(len(errors), 300)} overflows and divisions by zero raise SQL Server's numbers", flush=True)

# Stored: each column a random decimal(p,s) up to 38 digits; each value rounded to the column's scale on
# the way in, as SQL Server rounds it, and then summed, ordered and found exactly.
cur.execute("if object_id('DecimalColumns') is not null drop table DecimalColumns")
columns = []
for c in range(8):
    pr = rng.choice([38, 38, rng.randint(19, 38), rng.randint(1, 18)])
    columns.append((f"c{c}", pr, rng.randint(0, pr)))
cur.execute("create table DecimalColumns (k int primary key, " +
            ", ".join(f"{n} decimal({pr},{sc})" for n, pr, sc in columns) + ")")
rows = 60
stored = {n: [] for n, _, _ in columns}
for k in range(rows):
    values = []
    for n, pr, sc in columns:
        # at most 36 integral digits, so that the sum of 60 values stays within 38
        integral = rng.randint(0, max(0, min(pr - sc, 36)))
        digits = "".join(rng.choice("0123456789") for _ in range(integral)) or "0"
        frac = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, sc + 2)))
        text = ("-" if rng.random() < 0.4 else "") + digits + ("." + frac if frac else "")
        q = Decimal(text).quantize(Decimal(1).scaleb(-sc))
        if abs(q) >= Decimal(10) ** (pr - sc):  # rounding carried past the precision
            text, q = "0", Decimal(0).quantize(Decimal(1).scaleb(-sc))
        stored[n].append(abs(q) if q == 0 else q)
        values.append(f"'{text}'")
    cur.execute(f"insert into DecimalColumns values ({k}, " + ", ".join(values) + ")")
cur.execute("select k, " + ", ".join(n for n, _, _ in columns) + " from DecimalColumns order by k")
for k, row in enumerate(cur.fetchall()):
    for (n, pr, sc), got in zip(columns, row[1:]):
        want = stored[n][k]
        if got != want or got.as_tuple().exponent != -sc:
            fail("stored", f"{n} decimal({pr},{sc}) row {k}: got {got}, want {want}")
cur.execute("select " + ", ".join(f"sum({n})" for n, _, _ in columns) + " from DecimalColumns")
for (n, pr, sc), got in zip(columns, cur.fetchone()):
    if got != sum(stored[n]):
        fail("sum", f"{n} decimal({pr},{sc}): got {got}, want {sum(stored[n])}")
for n, pr, sc in columns:
    cur.execute(f"select k from DecimalColumns order by {n}, k")
    got = [r[0] for r in cur.fetchall()]
    want = sorted(range(rows), key=lambda i: (stored[n][i], i))
    if got != want:
        fail("order", f"{n} decimal({pr},{sc}): got {got}, want {want}")
    probe = rng.randrange(rows)
    cur.execute(f"select k from DecimalColumns where {n} = cast('{stored[n][probe]}' as decimal({pr},{sc})) order by k")
    got = [r[0] for r in cur.fetchall()]
    want = [i for i in range(rows) if stored[n][i] == stored[n][probe]]
    if got != want:
        fail("equality", f"{n} decimal({pr},{sc}) = {stored[n][probe]}: got {got}, want {want}")
cur.execute("drop table DecimalColumns")
print(f"PASS {rows} rows of {len(columns)} columns up to decimal(38,s) stored, summed, ordered and found",
      flush=True)
print("DONE")
