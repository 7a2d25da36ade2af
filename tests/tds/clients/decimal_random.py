"""Decimal arithmetic of ruvir-sqlservr against Python's decimal module, which applies SQL Server's rules
for the precision and scale of results ("Precision, scale, and length (Transact-SQL)"): random operands
of random decimal(p,s) types, + - * / %, compared value for value and scale for scale through pymssql.
Prints one line per step; exits 1 at the first wrong answer."""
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
print("DONE")
