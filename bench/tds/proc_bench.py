"""A procedure-heavy workload through ruvir-sqlservr with pymssql: posting vouchers. Each voucher's lines
wait in PendingLine; posting inserts the voucher (an identity key read back with SCOPE_IDENTITY()), runs
a cursor over its lines inserting each into VoucherLine, whose trigger adds the amount to the account's
balance, and deletes the pending lines, in one transaction. Done once by the stored procedure PostVoucher
(called as an RPC with an OUTPUT parameter) and once by the same statements sent by the client one by
one. Rounds alternate (the first of each pair alternating too); prints vouchers per second of both, the
ratio of the medians procedure / client statements and each round's ratio with their median, and checks
that both left the same balances."""
import argparse
import statistics
import time

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--password", required=True)
p.add_argument("--vouchers", type=int, default=100, help="vouchers per round")
p.add_argument("--lines", type=int, default=5, help="lines per voucher")
p.add_argument("--runs", type=int, default=5)
args = p.parse_args()

import pymssql

ACCOUNTS = 50

SCHEMA = [
    "create table Account (AccID int not null primary key, Name varchar(40), Balance money not null default 0)",
    "create table Voucher (VoucherID int identity(1,1) primary key, VDate datetime, Memo varchar(50), Lines int)",
    "create table VoucherLine (LineID int identity(1,1) primary key, VoucherID int not null "
    "references Voucher (VoucherID), AccID int not null references Account (AccID), Amount money not null)",
    "create table PendingLine (BatchID int not null, LineNo int not null, AccID int not null, Amount money not null,"
    " primary key (BatchID, LineNo))",
    """create trigger VoucherLineBalance on VoucherLine after insert as
update a set a.Balance = a.Balance + i.Amount from Account a join inserted i on i.AccID = a.AccID""",
    """create procedure PostVoucher @BatchID int, @Memo varchar(50), @VoucherID int output
as
set nocount on
declare @acc int, @amount money, @lines int
begin transaction
insert into Voucher (VDate, Memo, Lines) values (getdate(), @Memo, 0)
set @VoucherID = scope_identity()
set @lines = 0
declare lines cursor local fast_forward for
    select AccID, Amount from PendingLine where BatchID = @BatchID order by LineNo
open lines
fetch next from lines into @acc, @amount
while @@fetch_status = 0
begin
    insert into VoucherLine (VoucherID, AccID, Amount) values (@VoucherID, @acc, @amount)
    set @lines += 1
    fetch next from lines into @acc, @amount
end
close lines
deallocate lines
update Voucher set Lines = @lines where VoucherID = @VoucherID
delete from PendingLine where BatchID = @BatchID
commit transaction
return 0""",
]


def connect(autocommit=True):
    return pymssql.connect(server="127.0.0.1", port=args.port, user="sa", password=args.password,
                           database="BenchDb", autocommit=autocommit)


def fill_pending(cur, first_batch):
    """The round's vouchers' lines, written before the round is timed."""
    rows = []
    for b in range(first_batch, first_batch + args.vouchers):
        for n in range(args.lines):
            amount = ((b * 7 + n * 13) % 1000) / 4 - (100 if n % 2 else 0)
            rows.append("(%d, %d, %d, %.2f)" % (b, n, 1 + (b + n) % ACCOUNTS, amount))
    for i in range(0, len(rows), 500):
        cur.execute("insert into PendingLine (BatchID, LineNo, AccID, Amount) values " + ",".join(rows[i:i + 500]))


def by_procedure(conn, first_batch):
    cur = conn.cursor()
    for b in range(first_batch, first_batch + args.vouchers):
        result = cur.callproc("PostVoucher", (b, "batch %d" % b, pymssql.output(int)))
        if not result[2]:
            raise SystemExit("PostVoucher gave no voucher id")


def by_statements(conn, first_batch):
    """The same logic as client-side statements, in one transaction per voucher."""
    cur = conn.cursor()
    for b in range(first_batch, first_batch + args.vouchers):
        cur.execute("insert into Voucher (VDate, Memo, Lines) values (getdate(), %s, 0)", ("batch %d" % b,))
        cur.execute("select scope_identity()")
        voucher = int(cur.fetchone()[0])
        cur.execute("select AccID, Amount from PendingLine where BatchID = %d order by LineNo", (b,))
        lines = cur.fetchall()
        for acc, amount in lines:
            cur.execute("insert into VoucherLine (VoucherID, AccID, Amount) values (%d, %d, %s)",
                        (voucher, acc, amount))
        cur.execute("update Voucher set Lines = %d where VoucherID = %d", (len(lines), voucher))
        cur.execute("delete from PendingLine where BatchID = %d", (b,))
        conn.commit()


def main():
    setup = connect()
    cur = setup.cursor()
    for table in ("VoucherLine", "PendingLine", "Voucher", "Account"):
        cur.execute("if object_id('%s') is not null drop table %s" % (table, table))
    cur.execute("if object_id('PostVoucher') is not null drop procedure PostVoucher")
    for statement in SCHEMA:
        cur.execute(statement)
    cur.execute("insert into Account (AccID, Name) values " +
                ",".join("(%d, 'account %d')" % (a, a) for a in range(1, ACCOUNTS + 1)))

    proc_conn = connect(autocommit=True)
    stmt_conn = connect(autocommit=False)  # pymssql's default: a transaction the client commits
    results = {"procedure": [], "statements": []}
    batch = 1
    # a warm-up voucher each
    for name, run in (("procedure", by_procedure), ("statements", by_statements)):
        saved = args.vouchers
        args.vouchers = 5
        fill_pending(cur, batch)
        run(proc_conn if name == "procedure" else stmt_conn, batch)
        batch += args.vouchers
        args.vouchers = saved
    for r in range(args.runs):
        order = [("procedure", by_procedure), ("statements", by_statements)]
        if r % 2:
            order.reverse()
        for name, run in order:
            fill_pending(cur, batch)
            start = time.perf_counter()
            run(proc_conn if name == "procedure" else stmt_conn, batch)
            elapsed = time.perf_counter() - start
            results[name].append(args.vouchers / elapsed)
            batch += args.vouchers

    # Both ways post the same lines: the balances are the sums of the lines, and nothing is left pending.
    cur.execute("select count(*) from PendingLine")
    pending = cur.fetchone()[0]
    cur.execute("select count(*) from Account a where a.Balance <> "
                "(select coalesce(sum(Amount), 0) from VoucherLine l where l.AccID = a.AccID)")
    wrong = cur.fetchone()[0]
    cur.execute("select count(*), sum(Lines) from Voucher")
    vouchers, lines = cur.fetchone()

    proc = statistics.median(results["procedure"])
    stmts = statistics.median(results["statements"])
    ratios = [a / b for a, b in zip(results["procedure"], results["statements"])]
    print("Voucher posting through TDS (%d vouchers of %d lines a round, %d rounds alternating)"
          % (args.vouchers, args.lines, args.runs))
    print("  stored procedure (RPC, cursor, identity, trigger): %8.1f vouchers/s  rounds %s"
          % (proc, " ".join("%.1f" % x for x in results["procedure"])))
    print("  client statements (same logic, one by one):        %8.1f vouchers/s  rounds %s"
          % (stmts, " ".join("%.1f" % x for x in results["statements"])))
    print("  ratio procedure / statements: %.2f (medians); per round %s, median %.2f"
          % (proc / stmts, " ".join("%.2f" % x for x in ratios), statistics.median(ratios)))
    print("  check: %d vouchers, %d lines, %d pending, %d accounts whose balance differs from their lines"
          % (vouchers, lines or 0, pending, wrong))
    print("  aim (the procedure not slower than the statements it replaces): %s"
          % ("met" if proc >= stmts else "NOT met"))
    if pending or wrong or (lines or 0) != vouchers * args.lines:
        raise SystemExit("the postings disagree")


main()
