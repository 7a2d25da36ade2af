"""The book-keeping workload's posting mix (tests/tds/clients/bookkeeping.py: sales with the stock issued at
moving-average cost and an invoice, purchases, receipts applied to the oldest invoices first, expenses,
each posted as a voucher whose lines keep the accounts' period balances) through ruvir-sqlservr over TDS
with pymssql (the procedures and the trigger of bookkeeping.sql), against a baseline: the same logic
written directly as prepared SQLite statements in the client's own process (Python's sqlite3; the
procedures' and the trigger's reads and writes, the same transactions, WAL with synchronous=FULL so that
each commit is on disk before it returns, as the server's are).

Both hold the same company after some years before the rounds: about 2,000 accounts (customers and
suppliers as sub-accounts), 200 items, 200,000 voucher lines of 2021 to 2023 with their balance rows, the
opening balances, stock and invoices of 202401, into which the rounds post. A round runs N clerks (one
process and connection each) for S seconds; vouchers per second of the round = vouchers posted / the
round's wall time. Rounds alternate between the two, the first of each pair alternating too, and every
pair runs the same clerks' choices (the same seeds). Prints each round, the medians, their ratio
ours / SQLite and the median of the pairs' ratios; then checks on both sides that every balance row of
202401 is its opening plus its lines.

  bookkeeping_bench.py --port N --password P --data-dir DIR [--clients 1,8] [--runs 3] [--seconds 8]
                       [--accounts 2000] [--lines 200000]"""
import argparse
import datetime
import multiprocessing as mp
import os
import random
import sqlite3
import statistics
import sys
import time
from decimal import Decimal

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tds", "clients"))

import bookkeeping as bk  # noqa: E402
from bookkeeping import ZERO, Clerk, TdsBackend, World, cents, six  # noqa: E402

PERIOD = bk.PERIODS[0]
HISTORY = [y * 100 + m for y in (2021, 2022, 2023) for m in range(1, 13)]
SUMMARIES = ["销售商品", "采购材料", "支付货款", "收到货款", "报销差旅费", "支付水电费", "计提工资", "发放工资",
             "购买办公用品", "银行手续费", "支付广告费", "结转销售成本"]


def world_args(accounts):
    rest = max(2, accounts - len(bk.FIXED_ACCOUNTS))
    customers = rest * 7 // 10
    return dict(customers=customers, suppliers=rest - customers, items=200)


def history(world, lines, seed=7):
    """Vouchers of 2021 to 2023 in VchID order: (period, date, no, summary, maker, [(acc, summary, d, c)])."""
    rng = random.Random(seed)
    leaves = [c for c, a in world.accounts.items() if a["leaf"] and c != "3103"]
    count = lines // 4
    out, numbers = [], {}
    for k in range(count):
        period = HISTORY[k * len(HISTORY) // count]
        numbers[period] = numbers.get(period, 0) + 1
        y, m = divmod(period, 100)
        day = datetime.date(y, m, rng.randint(1, 28))
        summary = rng.choice(SUMMARIES)
        n = rng.randint(2, 6)
        accs = rng.sample(leaves, n)
        amounts = [Decimal(rng.randint(100, 2000000)) / 100 for _ in range(n - 1)]
        rows = [(a, summary, x, ZERO) for a, x in zip(accs, amounts)]
        rows.append((accs[-1], summary, ZERO, sum(amounts, ZERO)))
        out.append((period, day, numbers[period], summary, bk.MAKERS[k % 4], rows))
    return out


# ---- ours: the history over TDS ----

def load_ours(port, password, world, vouchers):
    rep = bk.Report(quiet=True)
    conn, db, books = bk.setup(port, password, world, rep)
    if rep.failed:
        sys.exit("the company could not be set up on ruvir-sqlservr (run tests/tds/clients/bookkeeping.py to see why)")
    cur = conn.cursor()
    cur.execute("\n".join(f"insert into Period (PeriodID, Closed) values ({p}, 0)" for p in HISTORY))
    for k in range(0, len(vouchers), 500):
        values = []
        for period, day, no, summary, maker, rows in vouchers[k:k + 500]:
            total = sum((r[2] for r in rows), ZERO)
            values.append(f"({period}, '{day:%Y%m%d}', '记', {no}, {bk.lit(summary)}, {bk.lit(maker)}, {total}, "
                          f"{total}, {len(rows)})")
        cur.execute("insert into Voucher (Period, VchDate, VchWord, VchNo, Summary, Maker, DebitTotal, CreditTotal, "
                    "LineCount) values " + ",\n".join(values))
    values = []
    for vch_id, (_, _, _, _, _, rows) in enumerate(vouchers, 1):
        for n, (acc, summary, d, c) in enumerate(rows, 1):
            values.append(f"({vch_id}, {n}, '{acc}', {bk.lit(summary)}, {d}, {c})")
    for k in range(0, len(values), 1000):
        cur.execute("insert into VoucherLine (VchID, EntryNo, AccCode, Summary, Debit, Credit) values " +
                    ",\n".join(values[k:k + 1000]))
    cur.execute(f"update Period set Closed = 1 where PeriodID < {PERIOD}")
    conn.close()


def state_ours(port, password):
    conn = bk.connect(port, password, bk.DATABASE)
    cur = conn.cursor()
    cur.execute("select ItemID, Qty, Amount, UnitCost from Item")
    items = {r[0]: (r[1], r[2], r[3]) for r in cur.fetchall()}
    cur.execute("select InvID, CustID, InvDate, Amount, Received from Invoice where Received < Amount")
    invoices = {}
    for inv, cust, day, amount, received in cur.fetchall():
        invoices.setdefault(cust, []).append([inv, day.date(), amount, received])
    conn.close()
    return dict(items=items, invoices=invoices)


def check_ours(port, password):
    conn = bk.connect(port, password, bk.DATABASE)
    cur = conn.cursor()
    cur.execute("select count(*), sum(case when b.CloseBal <> b.OpenBal + isnull((select sum(l.Debit - l.Credit) "
                "from VoucherLine l join Voucher v on v.VchID = l.VchID where v.Period = b.Period and "
                f"l.AccCode = b.AccCode), 0) then 1 else 0 end) from AccBalance b where b.Period = {PERIOD}")
    rows, wrong = cur.fetchone()
    cur.execute(f"select count(*) from Voucher where Period = {PERIOD}")
    vouchers = cur.fetchone()[0]
    cur.execute("select count(*) from VoucherLine")
    lines = cur.fetchone()[0]
    conn.close()
    return rows, wrong, vouchers, lines


# ---- the baseline: the same logic as prepared SQLite statements in the client's process ----

SQLITE_SCHEMA = """
create table AccClass (ClassID integer primary key, ClassName text not null);
create table Account (AccCode text primary key, AccName text not null, ParentCode text, AccLevel integer not null,
    ClassID integer not null references AccClass (ClassID), Direction text not null, IsLeaf integer not null);
create table Period (PeriodID integer primary key, Closed integer not null default 0);
create table AccBalance (Period integer not null, AccCode text not null references Account (AccCode),
    OpenBal integer not null default 0, Debit integer not null default 0, Credit integer not null default 0,
    CloseBal integer not null default 0, primary key (Period, AccCode));
create table Voucher (VchID integer primary key autoincrement, Period integer not null references Period (PeriodID),
    VchDate text not null, VchWord text not null default '记', VchNo integer not null, Summary text not null,
    Maker text not null, DebitTotal integer not null, CreditTotal integer not null, LineCount integer not null);
create unique index UX_Voucher_No on Voucher (Period, VchWord, VchNo);
create table VoucherLine (LineID integer primary key autoincrement, VchID integer not null references Voucher (VchID),
    EntryNo integer not null, AccCode text not null references Account (AccCode), Summary text not null,
    Debit integer not null default 0, Credit integer not null default 0);
create index IX_VoucherLine_Vch on VoucherLine (VchID);
create table Item (ItemID integer primary key, ItemCode text not null, ItemName text not null, Unit text not null,
    Qty integer not null default 0, Amount integer not null default 0, UnitCost integer not null default 0);
create table StockMove (MoveID integer primary key autoincrement, ItemID integer not null references Item (ItemID),
    MoveDate text not null, MoveType text not null, Qty integer not null, Price integer not null,
    Amount integer not null, UnitCost integer not null, BalQty integer not null, BalAmount integer not null);
create table Customer (CustID integer primary key, CustCode text not null, CustName text not null,
    AccCode text not null references Account (AccCode));
create table Invoice (InvID integer primary key autoincrement, CustID integer not null references Customer (CustID),
    InvDate text not null, Amount integer not null, Received integer not null default 0, VchID integer);
create index IX_Invoice_Cust on Invoice (CustID, InvDate);
create table Receipt (RcptID integer primary key autoincrement, CustID integer not null references Customer (CustID),
    RcptDate text not null, Amount integer not null, Unapplied integer not null, VchID integer);
create table ReceiptApply (RcptID integer not null references Receipt (RcptID),
    InvID integer not null references Invoice (InvID), Amount integer not null, primary key (RcptID, InvID));
"""

# money in ten-thousandths, decimal(19,2) in cents, decimal(19,6) in millionths: exact integers
M, C, U = 10000, 100, 1000000


def to_int(x, scale):
    return int(Decimal(x) * scale)


def sqlite_connect(path):
    con = sqlite3.connect(path, timeout=600, isolation_level=None)
    con.execute("pragma journal_mode=wal")
    con.execute("pragma synchronous=full")
    con.execute("pragma foreign_keys=on")
    return con


class SqliteBackend:
    """The procedures and the trigger of bookkeeping.sql as the application's own prepared statements."""

    def __init__(self, path):
        self.con = sqlite_connect(path)
        self.depth = 0

    def begin(self):
        if self.depth == 0:
            self.con.execute("begin immediate")
        self.depth += 1

    def commit(self):
        self.depth -= 1
        if self.depth == 0:
            self.con.execute("commit")

    def rollback(self):
        if self.depth:
            self.con.execute("rollback")
            self.depth = 0

    def post_voucher(self, period, date, summary, maker, lines):
        con = self.con
        debit = sum((l[2] for l in lines), ZERO)
        credit = sum((l[3] for l in lines), ZERO)
        if not lines:
            return (1, None, None)
        if debit != credit:
            return (2, None, None)
        row = con.execute("select Closed from Period where PeriodID = ?", (period,)).fetchone()
        if row is None or row[0]:
            return (3, None, None)
        for acc in sorted({l[0] for l in lines}):
            row = con.execute("select IsLeaf from Account where AccCode = ?", (acc,)).fetchone()
            if row is None or not row[0]:
                return (4, None, None)
        self.begin()
        no = con.execute("select coalesce(max(VchNo), 0) + 1 from Voucher where Period = ? and VchWord = '记'",
                         (period,)).fetchone()[0]
        vch_id = con.execute("insert into Voucher (Period, VchDate, VchWord, VchNo, Summary, Maker, DebitTotal, "
                             "CreditTotal, LineCount) values (?, ?, '记', ?, ?, ?, ?, ?, ?)",
                             (period, date.isoformat(), no, summary, maker, to_int(debit, M), to_int(credit, M),
                              len(lines))).lastrowid
        con.executemany("insert into VoucherLine (VchID, EntryNo, AccCode, Summary, Debit, Credit) values "
                        "(?, ?, ?, ?, ?, ?)",
                        [(vch_id, n, acc, s, to_int(d, M), to_int(c, M)) for n, (acc, s, d, c) in enumerate(lines, 1)])
        # The trigger: the period still open, each account's row made if missing, the amounts added.
        con.execute("select Closed from Period where PeriodID = ?", (period,)).fetchone()
        sums = {}
        for acc, _, d, c in lines:
            s = sums.setdefault(acc, [ZERO, ZERO])
            s[0] += d
            s[1] += c
        for acc, (d, c) in sums.items():
            con.execute("insert or ignore into AccBalance (Period, AccCode, OpenBal, Debit, Credit, CloseBal) "
                        "values (?, ?, 0, 0, 0, 0)", (period, acc))
            con.execute("update AccBalance set Debit = Debit + ?, Credit = Credit + ?, CloseBal = CloseBal + ? - ? "
                        "where Period = ? and AccCode = ?",
                        (to_int(d, M), to_int(c, M), to_int(d, M), to_int(c, M), period, acc))
        self.commit()
        return (0, vch_id, no)

    def stock_move(self, item_id, kind, date, qty, price):
        con = self.con
        self.begin()
        q, a, cost = con.execute("select Qty, Amount, UnitCost from Item where ItemID = ?", (item_id,)).fetchone()
        q, a, cost = six(Decimal(q) / U), cents(Decimal(a) / C), six(Decimal(cost) / U)
        qty, price = Decimal(qty), Decimal(price)
        if kind == "I":
            amount = cents(qty * price)
            q += qty
            a += amount
            cost = six(a / q)
        else:
            if qty > q:
                self.rollback()
                return (1, None, None, None)
            amount = a if qty == q else cents(qty * cost)
            price = cost
            q -= qty
            a -= amount
        con.execute("update Item set Qty = ?, Amount = ?, UnitCost = ? where ItemID = ?",
                    (to_int(q, U), to_int(a, C), to_int(cost, U), item_id))
        move_id = con.execute("insert into StockMove (ItemID, MoveDate, MoveType, Qty, Price, Amount, UnitCost, BalQty, "
                              "BalAmount) values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                              (item_id, date.isoformat(), kind, to_int(qty, U), to_int(price, U), to_int(amount, C),
                               to_int(cost, U), to_int(q, U), to_int(a, C))).lastrowid
        self.commit()
        return (0, move_id, amount, cost)

    def new_invoice(self, cust_id, date, amount):
        return self.con.execute("insert into Invoice (CustID, InvDate, Amount) values (?, ?, ?)",
                                (cust_id, date.isoformat(), to_int(amount, M))).lastrowid

    def link_invoice(self, inv_id, vch_id):
        self.con.execute("update Invoice set VchID = ? where InvID = ?", (vch_id, inv_id))

    def new_receipt(self, cust_id, date, amount):
        return self.con.execute("insert into Receipt (CustID, RcptDate, Amount, Unapplied) values (?, ?, ?, ?)",
                                (cust_id, date.isoformat(), to_int(amount, M), to_int(amount, M))).lastrowid

    def apply_receipt(self, rcpt_id):
        con = self.con
        cust, left = con.execute("select CustID, Unapplied from Receipt where RcptID = ?", (rcpt_id,)).fetchone()
        applied = 0
        self.begin()
        for inv, open_amount in con.execute("select InvID, Amount - Received from Invoice where CustID = ? and "
                                            "Received < Amount order by InvDate, InvID", (cust,)).fetchall():
            if left <= 0:
                break
            take = min(open_amount, left)
            con.execute("update Invoice set Received = Received + ? where InvID = ?", (take, inv))
            con.execute("insert into ReceiptApply (RcptID, InvID, Amount) values (?, ?, ?)", (rcpt_id, inv, take))
            left -= take
            applied += 1
        con.execute("update Receipt set Unapplied = ? where RcptID = ?", (left, rcpt_id))
        self.commit()
        return (0, applied, Decimal(left) / M)

    def link_receipt(self, rcpt_id, vch_id):
        self.con.execute("update Receipt set VchID = ? where RcptID = ?", (vch_id, rcpt_id))


def load_sqlite(path, world, vouchers):
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    con = sqlite_connect(path)
    con.executescript(SQLITE_SCHEMA)
    con.execute("begin")
    con.executemany("insert into AccClass values (?, ?)", bk.CLASSES)
    con.executemany("insert into Account values (?, ?, ?, ?, ?, ?, ?)",
                    [(c, a["name"], a["parent"], a["level"], a["cls"], a["dir"], int(a["leaf"]))
                     for c, a in world.accounts.items()])
    con.executemany("insert into Customer values (?, ?, ?, ?)", world.customers)
    stock = {}
    for item_id, qty, price in world.opening_stock:
        state = bk.ItemState(world.items[item_id - 1])
        amount = state.receive(qty, price)
        stock[item_id] = (qty, price, amount, state)
    con.executemany("insert into Item values (?, ?, ?, ?, ?, ?, ?)",
                    [(i[0], i[1], i[2], i[3], to_int(stock[i[0]][3].qty, U), to_int(stock[i[0]][3].amount, C),
                      to_int(stock[i[0]][3].cost, U)) for i in world.items])
    con.executemany("insert into StockMove (ItemID, MoveDate, MoveType, Qty, Price, Amount, UnitCost, BalQty, "
                    "BalAmount) values (?, '2023-12-31', 'I', ?, ?, ?, ?, ?, ?)",
                    [(k, to_int(q, U), to_int(p, U), to_int(a, C), to_int(s.cost, U), to_int(q, U), to_int(a, C))
                     for k, (q, p, a, s) in sorted(stock.items())])
    con.executemany("insert into Invoice (CustID, InvDate, Amount) values (?, ?, ?)",
                    [(c, d.isoformat(), to_int(a, M)) for c, d, a in world.opening_invoices])
    con.executemany("insert into Period values (?, 0)", [(p,) for p in HISTORY + [PERIOD]])
    sums = {}
    lines = []
    for vch_id, (period, day, no, summary, maker, rows) in enumerate(vouchers, 1):
        total = to_int(sum((r[2] for r in rows), ZERO), M)
        con.execute("insert into Voucher (Period, VchDate, VchWord, VchNo, Summary, Maker, DebitTotal, CreditTotal, "
                    "LineCount) values (?, ?, '记', ?, ?, ?, ?, ?, ?)",
                    (period, day.isoformat(), no, summary, maker, total, total, len(rows)))
        for n, (acc, s, d, c) in enumerate(rows, 1):
            lines.append((vch_id, n, acc, s, to_int(d, M), to_int(c, M)))
            t = sums.setdefault((period, acc), [0, 0])
            t[0] += to_int(d, M)
            t[1] += to_int(c, M)
    con.executemany("insert into VoucherLine (VchID, EntryNo, AccCode, Summary, Debit, Credit) values "
                    "(?, ?, ?, ?, ?, ?)", lines)
    con.executemany("insert into AccBalance values (?, ?, 0, ?, ?, ?)",
                    [(p, acc, d, c, d - c) for (p, acc), (d, c) in sorted(sums.items())])
    con.executemany("insert into AccBalance values (?, ?, ?, 0, 0, ?)",
                    [(PERIOD, acc, to_int(a, M), to_int(a, M)) for acc, a in sorted(world.opening_balances.items())])
    con.execute(f"update Period set Closed = 1 where PeriodID < {PERIOD}")
    con.execute("commit")
    con.close()


def state_sqlite(path):
    con = sqlite_connect(path)
    items = {r[0]: (six(Decimal(r[1]) / U), cents(Decimal(r[2]) / C), six(Decimal(r[3]) / U))
             for r in con.execute("select ItemID, Qty, Amount, UnitCost from Item")}
    invoices = {}
    for inv, cust, day, amount, received in con.execute(
            "select InvID, CustID, InvDate, Amount, Received from Invoice where Received < Amount"):
        invoices.setdefault(cust, []).append([inv, datetime.date.fromisoformat(day), Decimal(amount) / M,
                                              Decimal(received) / M])
    con.close()
    return dict(items=items, invoices=invoices)


def check_sqlite(path):
    con = sqlite_connect(path)
    rows, wrong = con.execute(
        "select count(*), sum(case when b.CloseBal <> b.OpenBal + coalesce((select sum(l.Debit - l.Credit) "
        "from VoucherLine l join Voucher v on v.VchID = l.VchID where v.Period = b.Period and "
        f"l.AccCode = b.AccCode), 0) then 1 else 0 end) from AccBalance b where b.Period = {PERIOD}").fetchone()
    vouchers = con.execute(f"select count(*) from Voucher where Period = {PERIOD}").fetchone()[0]
    lines = con.execute("select count(*) from VoucherLine").fetchone()[0]
    con.close()
    return rows, wrong, vouchers, lines


# ---- rounds ----

def worker(kind, target, index, clients, wargs, state, seconds, seed, barrier, out):
    world = World(**wargs)
    try:
        if kind == "ours":
            backend = TdsBackend(bk.connect(target[0], target[1], bk.DATABASE))
        else:
            backend = SqliteBackend(target)
        clerk = Clerk(world, index, clients, backend, seed, check=False, state=state)
    except Exception as e:
        barrier.abort()
        out.put((index, 0, 0, 0, 1, [repr(e)], 0.0))
        return
    barrier.wait(timeout=120)
    start, cpu = time.monotonic(), time.process_time()
    clerk.run_period(PERIOD, ops=1 << 30, seconds=seconds)
    end, cpu = time.monotonic(), time.process_time() - cpu
    bad = [r[2] for r in clerk.results if not r[0]]
    out.put((index, start, end, clerk.vouchers, len(bad), bad[:3], cpu))


def process_cpu(pid):
    """User and system CPU seconds of a process so far (0 when unknown)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, ValueError, IndexError):
        return 0.0


def run_round(ctx, kind, target, clients, wargs, state, seconds, seed, server_pid=0):
    """(vouchers per second, vouchers, wrong answers, the first of them, clients' CPU seconds, server's CPU
    seconds)."""
    out, barrier = ctx.Queue(), ctx.Barrier(clients)
    server_cpu = process_cpu(server_pid) if server_pid else 0.0
    procs = [ctx.Process(target=worker, args=(kind, target, i, clients, wargs, state, seconds, seed * 100 + i,
                                              barrier, out)) for i in range(clients)]
    for pr in procs:
        pr.start()
    results = [out.get(timeout=seconds + 300) for _ in range(clients)]
    for pr in procs:
        pr.join(30)
    vouchers = sum(r[3] for r in results)
    wall = max(r[2] for r in results) - min(r[1] for r in results if r[1]) if all(r[1] for r in results) else 0
    errors = sum(r[4] for r in results)
    first = [e for r in results for e in r[5]][:3]
    server_cpu = process_cpu(server_pid) - server_cpu if server_pid else 0.0
    return (vouchers / wall if wall > 0 else 0.0), vouchers, errors, first, sum(r[6] for r in results), server_cpu


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--data-dir", required=True, help="where the SQLite file goes (the instance's disk)")
    p.add_argument("--clients", default="1,8")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--seconds", type=float, default=8)
    p.add_argument("--accounts", type=int, default=2000)
    p.add_argument("--lines", type=int, default=200000)
    p.add_argument("--server-pid", type=int, default=0, help="ruvir-sqlservr's process, for its CPU time")
    args = p.parse_args()
    wargs = world_args(args.accounts)
    world = World(**wargs)
    vouchers = history(world, args.lines)
    n_lines = sum(len(v[5]) for v in vouchers)
    path = os.path.join(args.data_dir, "books.sqlite")
    t = time.monotonic()
    load_ours(args.port, args.password, world, vouchers)
    ours_load = time.monotonic() - t
    t = time.monotonic()
    load_sqlite(path, world, vouchers)
    sqlite_load = time.monotonic() - t
    print(f"company: {len(world.accounts):,} accounts ({len(world.customers):,} customers, {len(world.suppliers):,} "
          f"suppliers), {len(world.items)} items, {len(vouchers):,} vouchers with {n_lines:,} lines of 2021-2023 "
          f"preloaded (ruvir-sqlservr {ours_load:.1f} s over TDS, SQLite {sqlite_load:.1f} s)", flush=True)
    print(f"posting mix into {PERIOD}: sales 30%, purchases 15%, receipts 20%, expenses 35%; {args.runs} rounds of "
          f"{args.seconds:g} s each side per client count, alternating", flush=True)
    ctx = mp.get_context("spawn")
    table = []
    for clients in [int(x) for x in args.clients.split(",")]:
        rates = {"ours": [], "sqlite": []}
        cpu = {"ours": [], "sqlite": [], "server": []}
        pairs = []
        for run in range(args.runs):
            order = ["ours", "sqlite"] if run % 2 == 0 else ["sqlite", "ours"]
            got = {}
            for kind in order:
                state = state_ours(args.port, args.password) if kind == "ours" else state_sqlite(path)
                target = (args.port, args.password) if kind == "ours" else path
                rate, n, errors, first, client_cpu, server_cpu = run_round(
                    ctx, kind, target, clients, wargs, state, args.seconds, seed=clients * 1000 + run,
                    server_pid=args.server_pid if kind == "ours" else 0)
                got[kind] = rate
                rates[kind].append(rate)
                cpu[kind].append(client_cpu / max(n, 1) * 1000)
                if kind == "ours":
                    cpu["server"].append(server_cpu / max(n, 1) * 1000)
                where = (f"; CPU a voucher: server {server_cpu / max(n, 1) * 1000:.2f} ms, clients "
                         if kind == "ours" else "; CPU a voucher: clients ")
                print(f"  {clients} clients, round {run + 1}, {kind:6}: {rate:8.1f} vouchers/s ({n} vouchers"
                      f"{where}{client_cpu / max(n, 1) * 1000:.2f} ms"
                      f"{'' if not errors else f'; {errors} wrong answers, first: {first}'})", flush=True)
            pairs.append(got["ours"] / got["sqlite"] if got["sqlite"] else 0.0)
        ours, base = statistics.median(rates["ours"]), statistics.median(rates["sqlite"])
        table.append((clients, ours, base, ours / base if base else 0.0, pairs,
                      {k: statistics.median(v) if v else 0.0 for k, v in cpu.items()}))
    print()
    print("vouchers per second (medians of the rounds); CPU a voucher (medians): ruvir-sqlservr's process + its "
          "clients (pymssql), SQLite's clients (the statements run in them)")
    print(f"{'clients':>7}  {'ruvir-sqlservr':>14}  {'SQLite':>8}  {'ratio':>5}  {'pairs ratios (median)':<24}  "
          "CPU ms: ours server + clients / SQLite")
    for clients, ours, base, ratio, pairs, c in table:
        print(f"{clients:>7}  {ours:14.1f}  {base:8.1f}  {ratio:5.2f}  "
              f"{' '.join(f'{x:.2f}' for x in pairs) + f' ({statistics.median(pairs):.2f})':<24}  "
              f"{c['server']:.2f} + {c['ours']:.2f} / {c['sqlite']:.2f}")
    for name, (rows, wrong, posted, lines) in (("ruvir-sqlservr", check_ours(args.port, args.password)),
                                               ("SQLite", check_sqlite(path))):
        print(f"{name}: {posted} vouchers in {PERIOD}, {lines:,} lines in all; {rows} balance rows of {PERIOD}, "
              f"{wrong or 0} not equal to their opening plus their lines")


if __name__ == "__main__":
    main()
