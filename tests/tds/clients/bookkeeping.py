"""A small company's books kept through ruvir-sqlservr with pymssql, the way the client programs of SQL
Server 2000 keep them (bookkeeping.sql holds the schema, the balance trigger and the procedures):

  setup         the chart of accounts (Chinese names, parents and levels), customers, suppliers, items,
                the opening stock (usp_StockMove), the opening invoices and the opening balances of 202401
  periods       202401 to 202403: several clerks (one process and connection each) post at once: sales
                (stock issued at moving-average cost, an invoice, a voucher of five lines, in one client
                transaction), purchases, receipts applied to the oldest invoices first (a cursor), expenses;
                each clerk also edits a voucher's amounts, moves a line to another account, deletes a
                voucher and tries a voucher whose debit and credit differ (and other refused ones)
  month-end     usp_CloseMonth (a cursor over the accounts, temporary tables, SELECT INTO of sums, the
                profit and loss carried to 本年利润 by a voucher, balances carried forward) for 202401 and
                202402; then a voucher into the closed period and an edit of one of its vouchers, refused
  reports       the trial balance WITH ROLLUP of each period, the ageing of receivables (DATEDIFF buckets),
                the stock summary (SELECT INTO of decimal sums); a report whose ORDER BY fails is read again
                without it, so that its figures are still compared
  edges         varchar widths in GBK bytes (a variable and a parameter cut to their widths, inserts refused
                with 8152, an identity value consumed by the failed insert), TRUNCATE TABLE starting an
                identity again, decimal columns' DEFAULT 0

The script keeps an exact model of the books with Python's decimal and compares every figure with what
the server answers. It prints one line a check,
  PASS section: what
  FAIL section: what: expected X, got Y
where section is one of setup, chinese, vouchers, messages, identity, balances, stock, receivables,
monthend, trialbalance, ageing; then DONE. It exits 1 after a FAIL.

  bookkeeping.py --port N --password P [--clients 4] [--ops 30]

The bench (bench/bookkeeping/) imports World, Clerk and TdsBackend from here to run the same posting mix."""
import argparse
import collections
import copy
import datetime
import multiprocessing as mp
import os
import queue as queue_module
import random
import sys
import time
from decimal import ROUND_HALF_UP, Decimal, getcontext

getcontext().prec = 80
HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "bookkeeping.sql")
DATABASE = "BookDb"
CENT = Decimal("0.01")
SIX = Decimal("0.000001")
ZERO = Decimal("0")
PERIODS = [202401, 202402, 202403]
AS_OF = datetime.date(2024, 3, 31)


def cents(x):
    return Decimal(x).quantize(CENT, ROUND_HALF_UP)


def six(x):
    return Decimal(x).quantize(SIX, ROUND_HALF_UP)


def money_text(x):
    """convert(varchar(20), <money>) with style 0: no separators, two decimals."""
    return str(cents(x))


def decimal6_text(x):
    """convert(varchar(30), <decimal(19,6)>): all six decimals."""
    return str(six(x))


def lit(s):
    """A text literal as the programs write it (a varchar literal, quotes doubled)."""
    return "'" + s.replace("'", "''") + "'"


def show(v):
    """A figure in a message: decimals as their digits, texts quoted."""
    if isinstance(v, Decimal):
        return str(v)
    if isinstance(v, tuple):
        return "(" + ", ".join(show(x) for x in v) + ")"
    return repr(v)


def last_day(period):
    y, m = divmod(period, 100)
    nxt = datetime.date(y + (m == 12), m % 12 + 1, 1)
    return nxt - datetime.timedelta(days=1)


# ---- the company: chart of accounts, customers, suppliers, items ----

CLASSES = [(1, "资产类"), (2, "负债类"), (3, "所有者权益类"), (4, "成本类"), (5, "损益类")]

FIXED_ACCOUNTS = [
    ("1001", "库存现金"), ("1002", "银行存款"), ("100201", "工商银行基本户"), ("100202", "建设银行一般户"),
    ("1122", "应收账款"), ("1405", "库存商品"), ("1601", "固定资产"),
    ("2202", "应付账款"), ("2221", "应交税费"), ("222101", "应交增值税"), ("22210101", "进项税额"),
    ("22210102", "销项税额"), ("3001", "实收资本"), ("3103", "本年利润"),
    ("5001", "主营业务收入"), ("5401", "主营业务成本"),
    ("5601", "销售费用"), ("560101", "广告费"), ("560102", "运输费"), ("560103", "业务招待费"),
    ("5602", "管理费用"), ("560201", "办公费"), ("560202", "差旅费"), ("560203", "水电费"),
    ("5603", "财务费用"), ("560301", "银行手续费"),
]
EXPENSES = {"560101": "支付广告费", "560102": "支付运输费", "560103": "业务招待费", "560201": "购买办公用品",
            "560202": "报销差旅费", "560203": "支付水电费", "560301": "银行手续费"}
PAYING = ["1001", "100201", "100201", "100202"]

CUSTOMERS = ["北京华信科技有限公司", "上海东方贸易有限公司", "广州南粤商行", "深圳鹏城电子有限公司",
             "杭州西湖茶业有限公司", "成都天府百货商店", "武汉长江物资公司", "南京金陵文具店"]
SUPPLIERS = ["联想（北京）有限公司", "得力集团有限公司", "杭州茶叶批发市场", "华为技术有限公司"]
CITIES = ["北京", "上海", "天津", "重庆", "广州", "深圳", "杭州", "南京", "成都", "武汉", "西安", "长沙", "郑州",
          "济南", "青岛", "大连", "沈阳", "哈尔滨", "长春", "石家庄", "太原", "合肥", "福州", "厦门", "南昌",
          "昆明", "贵阳", "南宁", "兰州", "乌鲁木齐"]
TRADES = ["华信", "东方", "南粤", "鹏城", "西湖", "天府", "长江", "金陵", "恒通", "宏达", "永盛", "鑫源", "瑞丰",
          "德隆", "汇通", "新世纪", "光明", "兴业", "泰和", "安达", "联合", "远大", "博雅", "启明", "中信", "万通",
          "金桥", "富源", "嘉禾", "百川", "星辰", "海纳", "天成", "盛世", "和平", "同创", "正大", "卓越", "新华",
          "振华"]
KINDS = ["科技有限公司", "贸易有限公司", "商行", "电子有限公司", "百货商店", "物资公司", "文具店", "实业有限公司"]
# code, name, unit, sale price, purchase price around which receipts are priced
ITEMS = [("SP001", "联想笔记本电脑", "台", "4999.00", "3850.0000"),
         ("SP002", "惠普激光打印机", "台", "1699.00", "1234.5678"),
         ("SP003", "A4复印纸", "箱", "189.00", "136.4500"),
         ("SP004", "得力订书机", "个", "25.80", "13.3333"),
         ("SP005", "西湖龙井茶叶", "千克", "1280.00", "866.6667"),
         ("SP006", "晨光中性笔", "盒", "36.00", "21.1234"),
         ("SP007", "华为路由器", "台", "399.00", "271.3579"),
         ("SP008", "罗技无线鼠标", "个", "129.00", "77.7777")]
MAKERS = ["张会计", "李出纳", "王会计", "赵主管", "刘会计", "陈出纳", "杨会计", "黄会计"]


def generated_name(i, kinds_from=0):
    return CITIES[i % len(CITIES)] + TRADES[(i // len(CITIES)) % len(TRADES)] + \
        KINDS[(kinds_from + i // (len(CITIES) * len(TRADES))) % len(KINDS)]


def direction_of(code):
    return "贷" if code[0] in "23" or code == "5001" else "借"


class World:
    """The company's fixed data, the same in every process that makes it with the same arguments."""

    def __init__(self, customers=8, suppliers=4, items=8, seed=20240101):
        self.seed = seed
        rng = random.Random(seed)
        self.customers = []  # (CustID, CustCode, CustName, AccCode)
        for i in range(customers):
            name = CUSTOMERS[i] if i < len(CUSTOMERS) else generated_name(i)
            self.customers.append((i + 1, f"KH{i + 1:04d}", name, f"1122{i + 1:04d}"))
        self.suppliers = []  # (AccCode, name)
        for i in range(suppliers):
            name = SUPPLIERS[i] if i < len(SUPPLIERS) else generated_name(i, 1)
            self.suppliers.append((f"2202{i + 1:04d}", name))
        self.items = []  # (ItemID, code, name, unit, sale price, cost price, step)
        for i in range(items):
            code, name, unit, sale, cost = ITEMS[i % len(ITEMS)]
            if i >= len(ITEMS):
                code, name = f"SP{i + 1:03d}", f"{name}{i // len(ITEMS) + 1}号"
            step = Decimal("0.5") if unit == "千克" else Decimal(1)
            self.items.append((i + 1, code, name, unit, Decimal(sale), Decimal(cost), step))
        names = dict(FIXED_ACCOUNTS)
        for _, _, name, acc in self.customers:
            names[acc] = name[:20]
        for acc, name in self.suppliers:
            names[acc] = name[:20]
        codes = sorted(names)
        self.accounts = {}  # code -> dict(name, parent, level, cls, dir, leaf)
        for code in codes:
            parent = None
            for k in range(len(code) - 1, 0, -1):
                if code[:k] in names:
                    parent = code[:k]
                    break
            level = 1 if parent is None else self.accounts[parent]["level"] + 1
            self.accounts[code] = dict(name=names[code], parent=parent, level=level, cls=int(code[0]),
                                       dir=direction_of(code), leaf=True)
            if parent:
                self.accounts[parent]["leaf"] = False
        self.class_names = dict(CLASSES)
        # Opening stock: one receipt per item dated 2023-12-31.
        self.opening_stock = []  # (ItemID, qty, price)
        for item in self.items:
            qty = Decimal(rng.randint(20, 60)) * (item[6] if item[6] < 1 else 1) + \
                (Decimal("0.5") if item[6] < 1 else 0)
            self.opening_stock.append((item[0], qty, item[5]))
        # Opening invoices: two or three per customer in the last quarter of 2023.
        self.opening_invoices = []  # (CustID, date, amount)
        for cust in self.customers:
            for _ in range(rng.randint(2, 3)):
                d = datetime.date(2023, 10, 1) + datetime.timedelta(days=rng.randint(0, 91))
                self.opening_invoices.append((cust[0], d, Decimal(rng.randint(100000, 2000000)) / 100))
        self.opening_invoices.sort(key=lambda r: (r[1], r[0]))
        stock_total = sum((cents(q * p) for _, q, p in self.opening_stock), ZERO)
        opening = {"1001": Decimal("5000.00"), "100201": Decimal("860000.00"), "100202": Decimal("150000.00"),
                   "1405": stock_total, "1601": Decimal("320000.00")}
        for cust_id, _, amount in self.opening_invoices:
            acc = self.customers[cust_id - 1][3]
            opening[acc] = opening.get(acc, ZERO) + amount
        for acc, _ in self.suppliers:
            opening[acc] = -Decimal(rng.randint(500000, 3000000)) / 100
        opening["3001"] = -sum(opening.values(), ZERO)
        self.opening_balances = opening

    def owner(self, index, clients):
        return index % clients

    def leaf_expenses(self):
        return sorted(EXPENSES)


# ---- the model: stock at moving-average cost, receivables ----

class ItemState:
    def __init__(self, item):
        self.id, self.code, self.name, self.unit, self.sale, self.cost_price, self.step = item
        self.qty, self.amount, self.cost = ZERO, ZERO, ZERO

    def receive(self, qty, price):
        amount = cents(qty * price)
        self.qty += qty
        self.amount += amount
        self.cost = six(self.amount / self.qty)
        return amount

    def issue(self, qty):
        amount = self.amount if qty == self.qty else cents(qty * self.cost)
        self.qty -= qty
        self.amount -= amount
        return amount

    def snapshot(self):
        return (self.qty, self.amount, self.cost)


class CustState:
    def __init__(self, cust):
        self.id, self.code, self.name, self.acc = cust
        self.invoices = []  # [InvID, date, amount, received]
        self.receipts = []  # [RcptID, date, amount, unapplied]

    def open_amount(self):
        return sum((i[2] - i[3] for i in self.invoices), ZERO)

    def apply(self, rcpt_id, amount):
        left, applied = amount, []
        for inv in sorted(self.invoices, key=lambda i: (i[1], i[0])):
            if left <= 0:
                break
            if inv[3] >= inv[2]:
                continue
            take = min(inv[2] - inv[3], left)
            inv[3] += take
            left -= take
            applied.append((inv[0], take))
        return applied, left


# ---- the server: T-SQL as the programs send it ----

def describe(e):
    """An exception in a FAIL line: the server's number and text when it is the server's error."""
    try:
        import pymssql
        if isinstance(e, pymssql.Error):
            return str(error_of(e))
    except ImportError:
        pass
    return repr(e)[:300]


def error_of(e):
    """(number, the message's lines) of a pymssql error; DB-Lib's own words after the server's dropped."""
    a = e.args[0] if e.args and isinstance(e.args[0], tuple) else e.args
    number = int(a[0]) if a and isinstance(a[0], int) else -1
    text = a[1] if len(a) > 1 else str(e)
    text = text.decode("utf-8", "replace") if isinstance(text, bytes) else str(text)
    text = text.split("DB-Lib error message")[0].strip()
    return number, text


class Plain:
    """A connection's batches of text: rows read back, transactions, refused batches."""

    def __init__(self, conn):
        import pymssql
        self.pymssql = pymssql
        self.conn = conn
        self.cur = conn.cursor()
        self.cur.execute("create table #Answer (rc int null, o1 varchar(40) null, o2 varchar(40) null, "
                         "o3 varchar(40) null)")

    def execute(self, sql):
        self.cur.execute(sql)

    def rows(self, sql):
        self.cur.execute(sql)
        return [tuple(r) for r in self.cur.fetchall()]

    def row(self, sql):
        rows = self.rows(sql)
        return rows[0] if rows else None

    def begin(self):
        self.cur.execute("begin transaction")

    def commit(self):
        self.cur.execute("commit transaction")

    def rollback(self):
        try:
            self.cur.execute("if @@trancount > 0 rollback transaction")
        except self.pymssql.Error:
            pass

    def refused(self, batch, outputs):
        """A batch that calls a procedure which refuses with RAISERROR (batch: its DECLARE and EXEC @rc =
        ...; outputs: the names of the output variables). The error is raised to the client as to the
        programs (its number and text); DB-Library gives up the rest of the batch's answer after an error
        inside a procedure, so the batch keeps the return code and outputs in the connection's #Answer,
        read by the next batch. Returns (number, text, (return code, outputs as text)) or, when the
        batch ran without an error, (0, '', ...)."""
        number, text = 0, ""
        converted = ", ".join(f"convert(varchar(40), {o})" for o in outputs)
        columns = ", ".join(f"o{k + 1}" for k in range(len(outputs)))
        self.cur.execute("truncate table #Answer")
        try:
            self.cur.execute(f"{batch}\ninsert into #Answer (rc, {columns}) values (@rc, {converted})")
        except self.pymssql.Error as e:
            number, text = error_of(e)
        self.rollback()  # as a program does after an error, in case the batch was cut short
        return number, text, self.row(f"select rc, {columns} from #Answer")


class TdsBackend(Plain):
    """One clerk's connection: the procedures called as the programs call them, in batches of text; the
    voucher's lines go to the connection's #VchLine first."""

    def __init__(self, conn):
        super().__init__(conn)
        self.cur.execute("create table #VchLine (EntryNo smallint identity(1,1) not null, AccCode varchar(20) not "
                         "null, Summary varchar(100) not null, Debit money not null, Credit money not null)")

    def fill_lines(self, lines):
        sql = ["truncate table #VchLine"]
        for acc, summary, debit, credit in lines:
            sql.append(f"insert into #VchLine (AccCode, Summary, Debit, Credit) values ({lit(acc)}, {lit(summary)}, "
                       f"{debit}, {credit})")
        self.cur.execute("\n".join(sql))

    @staticmethod
    def post_sql(period, date, summary, maker):
        return ("declare @rc int, @id int, @no int\n"
                f"exec @rc = usp_PostVoucher {period}, {lit(date.strftime('%Y%m%d'))}, {lit(summary)}, {lit(maker)}, "
                "@id output, @no output")

    def post_voucher(self, period, date, summary, maker, lines):
        """(return code, VchID, VchNo) of a voucher posted by usp_PostVoucher."""
        self.fill_lines(lines)
        return self.row(self.post_sql(period, date, summary, maker) + "\nselect @rc, @id, @no")

    def post_refused(self, period, date, summary, maker, lines):
        self.fill_lines(lines)
        return self.refused(self.post_sql(period, date, summary, maker), ["@id", "@no"])

    def stock_move(self, item_id, kind, date, qty, price):
        """(return code, MoveID, amount, unit cost) of usp_StockMove."""
        return self.row("declare @rc int, @id int, @amt decimal(19,2), @cost decimal(19,6)\n"
                        f"exec @rc = usp_StockMove {item_id}, '{kind}', {lit(date.strftime('%Y%m%d'))}, {qty}, "
                        f"{price}, @id output, @amt output, @cost output\n"
                        "select @rc, @id, @amt, @cost")

    def stock_refused(self, item_id, date, qty):
        return self.refused("declare @rc int, @id int, @amt decimal(19,2), @cost decimal(19,6)\n"
                            f"exec @rc = usp_StockMove {item_id}, 'O', {lit(date.strftime('%Y%m%d'))}, {qty}, 0, "
                            "@id output, @amt output, @cost output", ["@id", "@amt", "@cost"])

    def new_invoice(self, cust_id, date, amount):
        r = self.row(f"insert into Invoice (CustID, InvDate, Amount) values ({cust_id}, "
                     f"{lit(date.strftime('%Y%m%d'))}, {amount})\nselect scope_identity()")
        return int(r[0]) if r and r[0] is not None else None

    def link_invoice(self, inv_id, vch_id):
        self.cur.execute(f"update Invoice set VchID = {vch_id} where InvID = {inv_id}")

    def new_receipt(self, cust_id, date, amount):
        r = self.row(f"insert into Receipt (CustID, RcptDate, Amount, Unapplied) values ({cust_id}, "
                     f"{lit(date.strftime('%Y%m%d'))}, {amount}, {amount})\nselect scope_identity()")
        return int(r[0]) if r and r[0] is not None else None

    def apply_receipt(self, rcpt_id):
        """(return code, invoices applied to, amount left) of usp_ApplyReceipt."""
        return self.row("declare @rc int, @n int, @left money\n"
                        f"exec @rc = usp_ApplyReceipt {rcpt_id}, @n output, @left output\n"
                        "select @rc, @n, @left")

    def link_receipt(self, rcpt_id, vch_id):
        self.cur.execute(f"update Receipt set VchID = {vch_id} where RcptID = {rcpt_id}")

    def edit_amount(self, vch_id, amount):
        self.cur.execute("begin transaction\n"
                         f"update VoucherLine set Debit = case when Debit <> 0 then {amount} else 0 end, "
                         f"Credit = case when Credit <> 0 then {amount} else 0 end where VchID = {vch_id}\n"
                         f"update Voucher set DebitTotal = {amount}, CreditTotal = {amount} where VchID = {vch_id}\n"
                         "commit transaction")

    def move_line(self, vch_id, line_no, acc):
        """The line's account changed, the line found by its key as the program's grid holds it."""
        self.cur.execute(f"update VoucherLine set AccCode = {lit(acc)} where LineID = (select min(LineID) from "
                         f"VoucherLine where VchID = {vch_id}) + {line_no - 1}")

    def delete_voucher(self, vch_id):
        self.cur.execute("begin transaction\n"
                         f"delete from VoucherLine where VchID = {vch_id}\n"
                         f"delete from Voucher where VchID = {vch_id}\n"
                         "commit transaction")


# ---- a clerk: the posting mix ----

class Clerk:
    """One clerk's work: the items and customers it owns (index % clients), its own model of them, and
    what it posted. check=False (the bench) skips the refused vouchers and edits."""

    def __init__(self, world, index, clients, backend, seed, check=True, state=None):
        """state: the items' (qty, amount, cost) and the customers' open invoices [InvID, date, amount,
        received] as the database holds them (the bench, whose rounds go on from the last); else the
        opening state."""
        self.world, self.index, self.clients, self.db, self.check = world, index, clients, backend, check
        self.rng = random.Random(seed)
        self.maker = MAKERS[index % len(MAKERS)]
        self.items = {}
        for k, item in enumerate(world.items):
            if world.owner(k, clients) == index:
                self.items[item[0]] = ItemState(item)
        self.customers = {}
        for k, cust in enumerate(world.customers):
            if world.owner(k, clients) == index:
                self.customers[cust[0]] = CustState(cust)
        if state is None:
            for item_id, qty, price in world.opening_stock:
                if item_id in self.items:
                    self.items[item_id].receive(qty, price)
            # The opening invoices are numbered 1.. in the order of World.opening_invoices.
            for n, (cust_id, d, amount) in enumerate(world.opening_invoices, 1):
                if cust_id in self.customers:
                    self.customers[cust_id].invoices.append([n, d, amount, ZERO])
        else:
            for item_id, (qty, amount, cost) in state["items"].items():
                if item_id in self.items:
                    self.items[item_id].qty, self.items[item_id].amount, self.items[item_id].cost = qty, amount, cost
            for cust_id, invoices in state["invoices"].items():
                if cust_id in self.customers:
                    self.customers[cust_id].invoices = [list(i) for i in invoices]
        self.events = []
        self.results = []  # (passed, section, what)
        self.expense_vouchers = []  # (VchID, lines) of this period's expense vouchers, for edits
        self.vouchers = 0

    def result(self, section, what, got, want):
        passed = got == want
        self.results.append((passed, section, what if passed else
                             f"{what}: expected {show(want)}, got {show(got)}"))
        return passed

    def error(self, section, what, e):
        self.results.append((False, section, f"{what}: {e}"))

    def day(self, period):
        y, m = divmod(period, 100)
        return datetime.date(y, m, self.rng.randint(1, 28))

    def posted(self, section, what, period, day, summary, lines, answer):
        """Checks usp_PostVoucher's answer and records the voucher; its VchID or None."""
        rc = answer[0] if answer else None
        if not self.result(section, f"{what}: return code", rc, 0) or answer[1] is None:
            return None
        vch_id, vch_no = int(answer[1]), int(answer[2])
        numbered = [(k + 1, acc, s, d, c) for k, (acc, s, d, c) in enumerate(lines)]
        self.events.append(("voucher", vch_id, period, vch_no, day, summary, self.maker, numbered))
        self.vouchers += 1
        return vch_id

    def run_period(self, period, ops, seconds=None):
        """ops operations (or as many as fit in seconds); the refused vouchers, edits and deletes at fixed
        places when checking."""
        planned = {}
        if self.check:
            planned = {2: self.unbalanced, max(3, ops // 3): self.edit, max(4, ops // 2): self.move,
                       max(5, 2 * ops // 3): self.delete}
            if period == PERIODS[0]:
                planned[1] = self.refused_kinds
            if period == PERIODS[-1]:
                planned[max(6, ops - 2)] = self.short_stock
        self.expense_vouchers = []
        end = time.monotonic() + seconds if seconds else None
        k = 0
        while (k < ops) if end is None else (time.monotonic() < end):
            # What the operation changes in the model, kept to be put back when the server refuses it
            # (its transaction is rolled back): one failure then does not make every later figure differ.
            saved = copy.deepcopy((self.items, self.customers, self.expense_vouchers)) if self.check else None
            events, vouchers = len(self.events), self.vouchers
            try:
                if k in planned:
                    planned[k](period)
                else:
                    kind = self.rng.choices(("sale", "purchase", "receipt", "expense"), (30, 15, 20, 35))[0]
                    getattr(self, kind)(period)
            except Exception as e:  # the server's error: noted, the clerk goes on
                self.db.rollback()
                self.error("vouchers", f"clerk {self.index} period {period} operation {k}: the server's error",
                           describe(e))
                if saved is not None:
                    self.items, self.customers, self.expense_vouchers = saved
                    del self.events[events:]
                    self.vouchers = vouchers
            k += 1

    def sale(self, period):
        stocked = [i for i in self.items.values() if i.qty >= i.step]
        custs = list(self.customers.values())
        if not stocked or not custs:
            return self.purchase(period)
        item, cust = self.rng.choice(stocked), self.rng.choice(custs)
        most = min(item.qty, Decimal(5))
        qty = item.step * self.rng.randint(1, int(most / item.step))
        day = self.day(period)
        net = cents(qty * item.sale)
        tax = cents(net * Decimal("0.13"))
        gross = net + tax
        cost = item.issue(qty)
        where = f"clerk {self.index} period {period} sale of {qty} {item.name}"
        self.db.begin()
        answer = self.db.stock_move(item.id, "O", day, qty, 0)
        if self.result("stock", f"{where}: issue's return code, amount and unit cost",
                       answer and (answer[0], answer[2], answer[3]), (0, cost, item.cost)):
            self.result("stock", f"{where}: unit cost to 6 places", str(answer[3]), str(item.cost))
        if answer and answer[1] is not None:
            self.events.append(("move", int(answer[1]), item.id, day, "O", qty, item.cost, cost, item.cost,
                                item.qty, item.amount))
        inv_id = self.db.new_invoice(cust.id, day, gross)
        cust.invoices.append([inv_id, day, gross, ZERO])
        summary = f"销售{item.name}给{cust.name}"[:30]
        lines = [(cust.acc, summary, gross, ZERO), ("5001", summary, ZERO, net), ("22210102", "销项税额", ZERO, tax),
                 ("5401", "结转销售成本", cost, ZERO), ("1405", "结转销售成本", ZERO, cost)]
        vch = self.posted("vouchers", where, period, day, summary, lines,
                          self.db.post_voucher(period, day, summary, self.maker, lines))
        if inv_id is not None:
            self.db.link_invoice(inv_id, vch if vch is not None else "null")
        self.db.commit()
        self.events.append(("invoice", inv_id, cust.id, day, gross, vch))

    def purchase(self, period):
        if not self.items:
            return self.expense(period)
        item = self.rng.choice(list(self.items.values()))
        acc, supplier = self.rng.choice(self.world.suppliers)
        qty = item.step * self.rng.randint(5, 20)
        price = (item.cost_price * Decimal(self.rng.randint(900, 1100)) / 1000).quantize(Decimal("0.0001"))
        day = self.day(period)
        amount = item.receive(qty, price)
        tax = cents(amount * Decimal("0.13"))
        where = f"clerk {self.index} period {period} purchase of {qty} {item.name} at {price}"
        self.db.begin()
        answer = self.db.stock_move(item.id, "I", day, qty, price)
        if self.result("stock", f"{where}: receipt's return code, amount and unit cost",
                       answer and (answer[0], answer[2], answer[3]), (0, amount, item.cost)):
            self.result("stock", f"{where}: unit cost to 6 places", str(answer[3]), str(item.cost))
        if answer and answer[1] is not None:
            self.events.append(("move", int(answer[1]), item.id, day, "I", qty, price, amount, item.cost,
                                item.qty, item.amount))
        summary = f"向{supplier}采购{item.name}"[:30]
        lines = [("1405", summary, amount, ZERO), ("22210101", "进项税额", tax, ZERO),
                 (acc, summary, ZERO, amount + tax)]
        self.posted("vouchers", where, period, day, summary, lines,
                    self.db.post_voucher(period, day, summary, self.maker, lines))
        self.db.commit()

    def receipt(self, period):
        owing = [c for c in self.customers.values() if c.open_amount() > 0]
        if not owing:
            return self.expense(period)
        cust = self.rng.choice(owing)
        due = cust.open_amount()
        pick = self.rng.random()
        if pick < 0.3:
            amount = due
        elif pick < 0.9:
            amount = cents(due * Decimal(self.rng.randint(10, 90)) / 100)
        else:
            amount = due + Decimal(self.rng.randint(1000, 50000)) / 100  # paid in advance
        day = self.day(period)
        where = f"clerk {self.index} period {period} receipt of {amount} from {cust.name}"
        self.db.begin()
        rcpt_id = self.db.new_receipt(cust.id, day, amount)
        applied, left = cust.apply(rcpt_id, amount)
        cust.receipts.append([rcpt_id, day, amount, left])
        answer = self.db.apply_receipt(rcpt_id)
        self.result("receivables", f"{where}: usp_ApplyReceipt's return code, invoices applied and amount left",
                    answer, (0, len(applied), left))
        summary = f"收到{cust.name}货款"[:30]
        lines = [("100201", summary, amount, ZERO), (cust.acc, summary, ZERO, amount)]
        vch = self.posted("vouchers", where, period, day, summary, lines,
                          self.db.post_voucher(period, day, summary, self.maker, lines))
        if rcpt_id is not None:
            self.db.link_receipt(rcpt_id, vch if vch is not None else "null")
        self.db.commit()
        self.events.append(("receipt", rcpt_id, cust.id, day, amount, vch, applied, left))

    def expense(self, period):
        acc = self.rng.choice(self.world.leaf_expenses())
        paying = self.rng.choice(PAYING)
        amount = Decimal(self.rng.randint(5000, 300000)) / 100
        day = self.day(period)
        summary = EXPENSES[acc]
        lines = [(acc, summary, amount, ZERO), (paying, summary, ZERO, amount)]
        vch = self.posted("vouchers", f"clerk {self.index} period {period} expense {summary} {amount}", period, day,
                          summary, lines, self.db.post_voucher(period, day, summary, self.maker, lines))
        if vch is not None:
            self.expense_vouchers.append((vch, lines))

    # -- the refused vouchers and the changes to posted ones --

    def refused_voucher(self, what, period, lines, want_rc, want_text):
        day = self.day(period)
        number, text, row = self.db.post_refused(period, day, "测试", self.maker, lines)
        where = f"clerk {self.index} period {period} {what}"
        self.result("messages", f"{where}: the error's number and text", (number, text), (50000, want_text))
        self.result("messages", f"{where}: return code, VchID and VchNo", row, (want_rc, None, None))

    def unbalanced(self, period):
        debit = Decimal(self.rng.randint(10000, 500000)) / 100
        credit = debit - Decimal(self.rng.randint(1, 9999)) / 100
        lines = [("560201", "办公用品", debit, ZERO), ("1001", "办公用品", ZERO, credit)]
        want = (f"凭证借贷不平衡：借方合计{money_text(debit)}，贷方合计{money_text(credit)}，"
                f"差额{money_text(debit - credit)}")
        self.refused_voucher("voucher whose debit and credit differ", period, lines, 2, want)

    def refused_kinds(self, period):
        self.refused_voucher("voucher without lines", period, [], 1, "凭证没有分录")
        lines = [("5601", "广告费", Decimal("100.00"), ZERO), ("1001", "广告费", ZERO, Decimal("100.00"))]
        self.refused_voucher("voucher to an account with sub-accounts", period, lines, 4,
                             "科目5601不存在或不是末级科目")

    def short_stock(self, period):
        item = next(iter(self.items.values()), None)
        if item is None:
            return
        qty = item.qty + item.step
        number, text, row = self.db.stock_refused(item.id, self.day(period), qty)
        want = f"商品{item.name}库存不足：结存{decimal6_text(item.qty)}，出库{decimal6_text(qty)}"
        where = f"clerk {self.index} period {period} issue of more {item.name} than in stock"
        self.result("messages", f"{where}: the error's number and text", (number, text), (50000, want))
        self.result("messages", f"{where}: return code and outputs", row, (1, None, None, None))

    def edit(self, period):
        if not self.expense_vouchers:
            return self.expense(period)
        vch, lines = self.expense_vouchers.pop(0)
        amount = Decimal(self.rng.randint(5000, 300000)) / 100
        self.db.edit_amount(vch, amount)
        self.events.append(("edit", vch, amount))

    def move(self, period):
        if not self.expense_vouchers:
            return self.expense(period)
        vch, lines = self.expense_vouchers.pop(0)
        acc = self.rng.choice([a for a in self.world.leaf_expenses() if a != lines[0][0]])
        self.db.move_line(vch, 1, acc)
        self.events.append(("move_line", vch, 1, acc))

    def delete(self, period):
        if not self.expense_vouchers:
            return self.expense(period)
        vch, lines = self.expense_vouchers.pop()
        self.db.delete_voucher(vch)
        self.events.append(("delete", vch))

    def period_report(self):
        report = dict(events=self.events, results=self.results,
                      items={i.id: i.snapshot() for i in self.items.values()},
                      customers={c.id: ([list(x) for x in c.invoices], [list(x) for x in c.receipts])
                                 for c in self.customers.values()})
        self.events, self.results = [], []
        return report


def connect(port, password, database, timeout=120):
    import pymssql
    return pymssql.connect(server="127.0.0.1", port=port, user="sa", password=password, database=database,
                           autocommit=True, login_timeout=60, timeout=timeout)


def clerk_process(port, password, index, clients, world_args, ops, reports, month_end):
    """A clerk's process: its connection, its periods; after each period its report, then it waits for
    the month-end."""
    world = World(**world_args)
    try:
        conn = connect(port, password, DATABASE)
        clerk = Clerk(world, index, clients, TdsBackend(conn), seed=1000 + index)
    except Exception as e:
        for _ in PERIODS:
            reports.put((index, dict(events=[], results=[(False, "vouchers", f"clerk {index} could not start: {e!r}")],
                                     items={}, customers={})))
        return
    for period in PERIODS:
        clerk.run_period(period, ops)
        reports.put((index, clerk.period_report()))
        try:
            month_end.wait(timeout=300)
        except Exception:
            break
    conn.close()


# ---- the checks ----

class Report:
    LIMIT = 25  # FAIL lines printed per section; the rest counted

    def __init__(self, quiet=False):
        self.failed = collections.Counter()
        self.passed = collections.Counter()
        self.quiet = quiet  # PASS lines counted, not printed

    def line(self, passed, section, what):
        if passed:
            self.passed[section] += 1
            if not self.quiet:
                print(f"PASS {section}: {what}", flush=True)
        else:
            self.failed[section] += 1
            if self.failed[section] <= self.LIMIT:
                print(f"FAIL {section}: {what}", flush=True)
            elif self.failed[section] == self.LIMIT + 1:
                print(f"FAIL {section}: (further failures of this section counted, not printed)", flush=True)

    def check(self, section, what, got, want):
        self.line(got == want, section, what if got == want else
                  f"{what}: expected {show(want)}, got {show(got)}")
        return got == want

    def fail(self, section, what):
        self.line(False, section, what)

    def compare(self, section, what, got, want, fields):
        """got and want: {key: tuple of fields}. A FAIL for each row missing, extra or differing (each
        differing field with both figures); one PASS when all agree."""
        bad = 0
        for key in sorted(set(want) | set(got), key=lambda k: tuple(str(x) for x in k) if isinstance(k, tuple)
                          else (str(k),)):
            if key not in got:
                self.fail(section, f"{what} {show(key)}: expected {show(want[key])}, got no row")
                bad += 1
            elif key not in want:
                self.fail(section, f"{what} {show(key)}: expected no row, got {show(got[key])}")
                bad += 1
            else:
                for name, g, w in zip(fields, got[key], want[key]):
                    if g != w:
                        self.fail(section, f"{what} {show(key)} {name}: expected {show(w)}, got {show(g)}")
                        bad += 1
        if not bad:
            self.line(True, section, f"{what}: all {len(want)} rows as expected")
        return bad == 0

    def summary(self):
        for section in sorted(set(self.failed) | set(self.passed)):
            print(f"SUMMARY {section}: {self.passed[section]} passed, {self.failed[section]} failed")


class Books:
    """The model of the whole database, built from the world and the clerks' reports."""

    def __init__(self, world):
        self.world = world
        self.vouchers = {}  # VchID -> [period, no, date, summary, maker, lines [(no, acc, summary, d, c)]]
        self.deleted = {}  # VchID -> (period, no)
        self.touched = collections.defaultdict(set)  # period -> accounts given a balance row
        self.opening = {PERIODS[0]: dict(world.opening_balances)}  # period -> {acc: OpenBal}
        self.closed = set()
        self.moves = {}  # MoveID -> (ItemID, date, type, qty, price, amount, cost, balqty, balamount)
        self.items = {}  # ItemID -> (qty, amount, cost)
        self.invoices = {}  # InvID -> [CustID, date, amount, received, VchID]
        self.receipts = {}  # RcptID -> [CustID, date, amount, unapplied, VchID]
        self.applies = {}  # (RcptID, InvID) -> amount
        self.ids = []  # VchIDs handed out to the clerks
        self.closing_ids = []  # VchIDs of the month-ends' vouchers
        self.lines_inserted = 0

    def add_voucher(self, vch_id, period, no, day, summary, maker, lines):
        self.vouchers[vch_id] = [period, no, day, summary, maker, [list(x) for x in lines]]
        self.touched[period].update(l[1] for l in lines)
        self.lines_inserted += len(lines)

    def apply(self, report):
        for ev in report["events"]:
            kind = ev[0]
            if kind == "voucher":
                self.add_voucher(*ev[1:])
                self.ids.append(ev[1])
            elif kind == "edit":
                v = self.vouchers[ev[1]]
                for line in v[5]:
                    line[3] = ev[2] if line[3] != 0 else ZERO
                    line[4] = ev[2] if line[4] != 0 else ZERO
            elif kind == "move_line":
                v = self.vouchers[ev[1]]
                v[5][ev[2] - 1][1] = ev[3]
                self.touched[v[0]].add(ev[3])
            elif kind == "delete":
                v = self.vouchers.pop(ev[1])
                self.deleted[ev[1]] = (v[0], v[1])
            elif kind == "move":
                self.moves[ev[1]] = ev[2:]
            elif kind == "invoice":
                self.invoices[ev[1]] = [ev[2], ev[3], ev[4], ZERO, ev[5]]
            elif kind == "receipt":
                self.receipts[ev[1]] = [ev[2], ev[3], ev[4], ev[7], ev[5]]
                for inv, amount in ev[6]:
                    self.applies[(ev[1], inv)] = amount
        self.items.update(report["items"])
        for cust_id, (invoices, receipts) in report["customers"].items():
            for inv_id, _, _, received in invoices:
                if inv_id in self.invoices:
                    self.invoices[inv_id][3] = received
            for rcpt_id, _, _, unapplied in receipts:
                if rcpt_id in self.receipts:
                    self.receipts[rcpt_id][3] = unapplied

    def balances(self, period):
        """{acc: (OpenBal, Debit, Credit, CloseBal)} of the period's balance rows."""
        rows = {acc: [amount, ZERO, ZERO] for acc, amount in self.opening.get(period, {}).items()}
        for acc in self.touched[period]:
            rows.setdefault(acc, [ZERO, ZERO, ZERO])
        for v in self.vouchers.values():
            if v[0] == period:
                for _, acc, _, d, c in v[5]:
                    rows[acc][1] += d
                    rows[acc][2] += c
        return {acc: (o, d, c, o + d - c) for acc, (o, d, c) in rows.items()}

    def next_voucher_id(self):
        return max(list(self.vouchers) + list(self.deleted) + [0]) + 1

    def close_month(self, period, vch_id):
        """The carry voucher of the period's profit and loss (None when there is nothing to carry), the
        next period's opening balances; returns (next period, accounts carried, the voucher's lines)."""
        rows = self.balances(period)
        lines, profit = [], ZERO
        for acc in sorted(rows):
            close = rows[acc][3]
            if self.world.accounts[acc]["cls"] == 5 and close != 0:
                lines.append(("结转本期损益", acc, -close if close < 0 else ZERO, close if close > 0 else ZERO))
                profit -= close
        if profit > 0:
            lines.append(("结转本期损益", "3103", ZERO, profit))
        elif profit < 0:
            lines.append(("结转本期损益", "3103", -profit, ZERO))
        numbered = [(k + 1, acc, s, d, c) for k, (s, acc, d, c) in enumerate(lines)]
        if numbered:
            self.closing_ids.append(vch_id)
            no = max([v[1] for v in self.vouchers.values() if v[0] == period] + [0]) + 1
            self.add_voucher(vch_id, period, no, last_day(period), "结转本期损益", "系统", numbered)
        rows = self.balances(period)
        nxt = period + 89 if period % 100 == 12 else period + 1
        self.opening[nxt] = {acc: r[3] for acc, r in rows.items() if r[3] != 0}
        self.closed.add(period)
        return nxt, len(self.opening[nxt]), numbered

    def trial_balance(self, period):
        """The rows of usp_TrialBalance: (ClassID, Code1, ItemName, Accounts, OpenBal, Debit, Credit, CloseBal,
        Dir, CloseAmt), details then the class's subtotal, the grand total last."""
        groups = collections.defaultdict(lambda: [0, ZERO, ZERO, ZERO, ZERO])
        for acc, (o, d, c, close) in self.balances(period).items():
            cls = self.world.accounts[acc]["cls"]
            for key in ((cls, acc[:4]), (cls, None), (None, None)):
                g = groups[key]
                g[0] += 1
                g[1] += o
                g[2] += d
                g[3] += c
                g[4] += close

        def row(key):
            cls, code = key
            n, o, d, c, close = groups[key]
            name = "合计" if cls is None else (self.world.class_names[cls] + "小计" if code is None
                                                else self.world.accounts[code]["name"])
            way = "借" if close > 0 else ("贷" if close < 0 else "平")
            return (cls, code, name, n, o, d, c, close, way, abs(close))

        out = []
        for cls in sorted({k[0] for k in groups if k[0] is not None}):
            out += [row(k) for k in sorted(k for k in groups if k[0] == cls and k[1] is not None)]
            out.append(row((cls, None)))
        out.append(row((None, None)))
        return out

    def ageing(self, as_of):
        rows = collections.defaultdict(lambda: [0, ZERO, ZERO, ZERO, ZERO, ZERO])
        for cust_id, day, amount, received, _ in self.invoices.values():
            if received < amount and day <= as_of:
                days = (as_of - day).days
                bucket = 1 if days <= 30 else 2 if days <= 60 else 3 if days <= 90 else 4
                code = self.world.customers[cust_id - 1][1]
                for key in (code, None):
                    r = rows[key]
                    r[0] += 1
                    r[bucket] += amount - received
                    r[5] += amount - received
        out = []
        for code in sorted(k for k in rows if k is not None) + [None]:
            if code in rows:
                name = "合计" if code is None else next(c[2] for c in self.world.customers if c[1] == code)
                out.append((code, name, *rows[code]))
        return out


def run_script(cur, path):
    """The batches of a script separated by GO lines; (batch's first line, error) of each that failed."""
    import pymssql
    with open(path, encoding="utf-8") as f:
        text = f.read()
    batches, current = [], []
    for line in text.splitlines():
        if line.strip().upper() == "GO":
            batches.append("\n".join(current))
            current = []
        else:
            current.append(line)
    if "\n".join(current).strip():
        batches.append("\n".join(current))
    failed = []
    for batch in batches:
        body = "\n".join(l for l in batch.splitlines() if l.strip() and not l.lstrip().startswith("--"))
        if not body:
            continue
        try:
            cur.execute(batch)
        except pymssql.Error as e:
            failed.append((body.splitlines()[0], error_of(e)))
    return failed


def setup(port, password, world, rep, drop_first=True):
    """The database, its schema and the company's opening state; the model of what was made."""
    import pymssql
    admin = connect(port, password, "master")
    cur = admin.cursor()
    if drop_first:
        cur.execute(f"if db_id('{DATABASE}') is not null drop database {DATABASE}")
    cur.execute(f"create database {DATABASE}")
    cur.execute(f"select convert(varchar(60), databasepropertyex('{DATABASE}', 'Collation'))")
    rep.check("chinese", "the new database's collation", cur.fetchone()[0], "Chinese_PRC_CI_AS")
    admin.close()
    conn = connect(port, password, DATABASE)
    cur = conn.cursor()
    failed = run_script(cur, SCHEMA)
    for first, err in failed:
        rep.fail("setup", f"bookkeeping.sql, the batch beginning {first!r}: {err}")
    if not failed:
        rep.line(True, "setup", "bookkeeping.sql: every table, trigger and procedure made")

    def batches(statements, size=200):
        """As an import does it: a transaction for each batch of inserts."""
        for k in range(0, len(statements), size):
            cur.execute("begin transaction\n" + "\n".join(statements[k:k + size]) + "\ncommit transaction")

    try:
        batches([f"insert into AccClass (ClassID, ClassName) values ({c}, {lit(n)})" for c, n in CLASSES])
        batches([f"insert into Account (AccCode, AccName, ParentCode, AccLevel, ClassID, Direction, IsLeaf) values "
                 f"({lit(code)}, {lit(a['name'])}, {lit(a['parent']) if a['parent'] else 'null'}, {a['level']}, "
                 f"{a['cls']}, {lit(a['dir'])}, {int(a['leaf'])})" for code, a in world.accounts.items()])
        batches([f"insert into Customer (CustID, CustCode, CustName, AccCode) values ({i}, {lit(c)}, {lit(n)}, "
                 f"{lit(a)})" for i, c, n, a in world.customers])
        # The quantities written out: their columns' DEFAULT 0 is checked on its own (edge_checks).
        batches([f"insert into Item (ItemID, ItemCode, ItemName, Unit, Qty, Amount, UnitCost) values ({i[0]}, "
                 f"{lit(i[1])}, {lit(i[2])}, {lit(i[3])}, 0, 0, 0)" for i in world.items])
        cur.execute(f"insert into Period (PeriodID, Closed) values ({PERIODS[0]}, 0)")
        batches([f"insert into Invoice (CustID, InvDate, Amount) values ({c}, {lit(d.strftime('%Y%m%d'))}, {a})"
                 for c, d, a in world.opening_invoices])
        batches([f"insert into AccBalance (Period, AccCode, OpenBal, Debit, Credit, CloseBal) values ({PERIODS[0]}, "
                 f"{lit(acc)}, {amount}, 0, 0, {amount})" for acc, amount in sorted(world.opening_balances.items())])
        rep.line(True, "setup", "the chart of accounts, customers, items, opening invoices and balances inserted")
    except pymssql.Error as e:
        rep.fail("setup", f"inserting the company's data: {error_of(e)}")
    books = Books(world)
    for n, (cust_id, d, amount) in enumerate(world.opening_invoices, 1):
        books.invoices[n] = [cust_id, d, amount, ZERO, None]
    # The opening stock through the procedure, as the program's opening entry does.
    db = TdsBackend(conn)
    bad = 0
    for item_id, qty, price in world.opening_stock:
        state = ItemState(world.items[item_id - 1])
        amount = state.receive(qty, price)
        try:
            answer = db.stock_move(item_id, "I", datetime.date(2023, 12, 31), qty, price)
        except pymssql.Error as e:
            answer = ("error", error_of(e))
        want = (0, len(books.moves) + 1, amount, state.cost)
        if answer is None or tuple(answer) != want:
            bad += 1
            rep.fail("stock", f"opening receipt of {qty} {state.name} at {price}: return code, MoveID, amount and "
                              f"unit cost: expected {show(want)}, got {show(answer)}")
        books.moves[len(books.moves) + 1] = (item_id, datetime.date(2023, 12, 31), "I", qty, price, amount,
                                            state.cost, state.qty, state.amount)
        books.items[item_id] = state.snapshot()
    if not bad:
        rep.line(True, "stock", f"{len(world.opening_stock)} opening receipts at their moving-average cost")
    return conn, db, books


def expect_voucher(rep, books, db, what, vch_id):
    """The stored voucher and lines of one VchID against the model."""
    v = books.vouchers.get(vch_id)
    got = db.row(f"select Period, VchNo, VchDate, Summary, Maker, DebitTotal, CreditTotal, LineCount from Voucher "
                 f"where VchID = {vch_id}")
    if v is None:
        return rep.check("monthend", f"{what}: voucher {vch_id}", got, None)
    lines = v[5]
    want = (v[0], v[1], datetime.datetime.combine(v[2], datetime.time()), v[3], v[4],
            sum((l[3] for l in lines), ZERO), sum((l[4] for l in lines), ZERO), len(lines))
    rep.check("monthend", f"{what}: voucher {vch_id}'s header", got, want)
    got_lines = db.rows(f"select EntryNo, AccCode, Summary, Debit, Credit from VoucherLine where VchID = {vch_id} "
                        "order by EntryNo")
    rep.check("monthend", f"{what}: voucher {vch_id}'s lines", got_lines, [tuple(l) for l in lines])


def month_end(rep, books, db, period):
    """usp_CloseMonth of the period against the model. When the server could not close it, the model
    leaves it open too and the next period is opened by hand, so that the later periods still say what
    else differs; returns whether the period was closed."""
    import pymssql
    vch_id = books.next_voucher_id()
    before = copy.deepcopy((books.vouchers, books.touched, books.opening, books.closed, books.lines_inserted,
                             books.closing_ids))
    nxt, carried, lines = books.close_month(period, vch_id)
    try:
        got = db.row("declare @rc int, @next int, @carried int, @vch int\n"
                     f"exec @rc = usp_CloseMonth {period}, @next output, @carried output, @vch output\n"
                     "select @rc, @next, @carried, @vch")
    except pymssql.Error as e:
        got = ("error", error_of(e))
    rep.check("monthend", f"usp_CloseMonth {period}: return code, next period, accounts carried, VchID of the "
                          "profit and loss voucher", got, (0, nxt, carried, vch_id if lines else None))
    if not got or got[0] != 0:
        if db.row(f"select Closed from Period where PeriodID = {period}") != (True,):
            (books.vouchers, books.touched, books.opening, books.closed, books.lines_inserted,
             books.closing_ids) = before
            db.execute(f"if not exists (select * from Period where PeriodID = {nxt}) "
                       f"insert into Period (PeriodID, Closed) values ({nxt}, 0)")
            print(f"NOTE month-end of {period} failed: the period stays open, {nxt} was opened by hand", flush=True)
            return False
    expect_voucher(rep, books, db, f"month-end {period}'s 结转本期损益", vch_id)
    got = dict((r[0], r[1]) for r in db.rows(f"select AccCode, OpenBal from AccBalance where Period = {nxt}"))
    want = books.opening[nxt]
    rep.compare("monthend", f"{nxt}'s opening balance carried from {period}, account",
                {k: (v,) for k, v in got.items()}, {k: (v,) for k, v in want.items()}, ["OpenBal"])
    got = db.row(f"select Closed from Period where PeriodID = {period}")
    rep.check("monthend", f"period {period} closed", got, (True,))
    return True


def closed_period_refusals(rep, books, db, period):
    """A voucher into the closed period, and an edit of one of its vouchers: both refused with their
    messages, nothing changed."""
    day = last_day(period)
    lines = [("560201", "办公用品", Decimal("88.00"), ZERO), ("1001", "办公用品", ZERO, Decimal("88.00"))]
    number, text, row = db.post_refused(period, day, "补录凭证", "张会计", lines)
    want = f"会计期间{period}已结账或未开启，不能录入凭证"
    rep.check("messages", f"voucher into closed period {period}: the error's number and text", (number, text),
              (50000, want))
    rep.check("messages", f"voucher into closed period {period}: return code, VchID and VchNo", row, (3, None, None))
    # An edit of the closed period's first voucher: the trigger refuses and rolls it back.
    vch_id = min((k for k, v in books.vouchers.items() if v[0] == period), default=0)
    before = db.rows(f"select EntryNo, Debit, Credit from VoucherLine where VchID = {vch_id} order by EntryNo")
    import pymssql
    try:
        db.execute(f"update VoucherLine set Debit = Debit + 1 where LineID = (select min(LineID) from VoucherLine "
                   f"where VchID = {vch_id})")
        got = (0, "")
    except pymssql.Error as e:
        got = error_of(e)
    rep.check("messages", f"edit of voucher {vch_id} of closed period {period}: the error's number and text",
              (got[0], got[1].split("\n")[0]), (50000, "已结账期间的凭证不能修改"))
    after = db.rows(f"select EntryNo, Debit, Credit from VoucherLine where VchID = {vch_id} order by EntryNo")
    rep.check("messages", f"edit of voucher {vch_id} of closed period {period}: its lines unchanged", after, before)
    db.rollback()


def final_checks(rep, books, db):
    import pymssql
    world = books.world
    # Chinese texts and their widths in GBK bytes.
    got = {r[0]: r[1:] for r in db.rows("select AccCode, AccName, ParentCode, AccLevel, ClassID, Direction, IsLeaf, "
                                        "datalength(AccName), len(AccName), datalength(Direction) from Account")}
    want = {code: (a["name"], a["parent"], a["level"], a["cls"], a["dir"], a["leaf"], len(a["name"].encode("gbk")),
                   len(a["name"]), 2) for code, a in world.accounts.items()}
    rep.compare("chinese", "account", got, want, ["AccName", "ParentCode", "AccLevel", "ClassID", "Direction",
                                                  "IsLeaf", "datalength(AccName)", "len(AccName)",
                                                  "datalength(Direction)"])
    got = {r[0]: r[1:] for r in db.rows("select CustID, CustCode, CustName, AccCode, datalength(CustName) "
                                        "from Customer")}
    want = {i: (c, n, a, len(n.encode("gbk"))) for i, c, n, a in world.customers}
    rep.compare("chinese", "customer", got, want, ["CustCode", "CustName", "AccCode", "datalength(CustName)"])
    got = {r[0]: r[1:] for r in db.rows("select ItemID, ItemCode, ItemName, Unit, datalength(Unit) from Item")}
    want = {i[0]: (i[1], i[2], i[3], len(i[3].encode("gbk"))) for i in world.items}
    rep.compare("chinese", "item", got, want, ["ItemCode", "ItemName", "Unit", "datalength(Unit)"])
    got = db.rows("select AccCode from Account where AccName like '%银行%' order by AccCode")
    rep.check("chinese", "accounts whose name has 银行 (LIKE)", got,
              [(c,) for c, a in sorted(world.accounts.items()) if "银行" in a["name"]])

    # Identities and voucher numbers.
    ids = collections.Counter(books.ids + books.closing_ids)
    twice = sorted(k for k, n in ids.items() if n > 1)
    missing = sorted(set(range(1, max(ids, default=0) + 1)) - set(ids))
    rep.check("identity", "the VchIDs handed out (clerks' vouchers and month-ends'): VchIDs given twice and VchIDs "
                          "skipped", (twice, missing), ([], []))
    got = db.row("select ident_current('Voucher'), ident_current('VoucherLine'), ident_current('StockMove'), "
                 "ident_current('Invoice'), ident_current('Receipt')")
    want = (books.next_voucher_id() - 1, books.lines_inserted, len(books.moves), len(books.invoices),
            len(books.receipts))
    rep.check("identity", "ident_current of Voucher, VoucherLine, StockMove, Invoice and Receipt",
              tuple(int(x) if x is not None else None for x in got) if got else got, want)
    for period in PERIODS:
        nos = sorted(v[1] for v in books.vouchers.values() if v[0] == period)
        gone = {d[1] for d in books.deleted.values() if d[0] == period}
        rep.check("vouchers", f"period {period}: voucher numbers unique, and with those of deleted vouchers "
                              "they run from 1 without a gap",
                  len(nos) == len(set(nos)) and set(range(1, max(nos + [0]) + 1)) <= set(nos) | gone, True)

    # Every voucher and line.
    got = {r[0]: r[1:] for r in db.rows("select VchID, Period, VchNo, VchDate, VchWord, Summary, Maker, DebitTotal, "
                                        "CreditTotal, LineCount from Voucher")}
    want = {}
    for k, v in books.vouchers.items():
        lines = v[5]
        want[k] = (v[0], v[1], datetime.datetime.combine(v[2], datetime.time()), "记", v[3], v[4],
                   sum((l[3] for l in lines), ZERO), sum((l[4] for l in lines), ZERO), len(lines))
    rep.compare("vouchers", "voucher", got, want, ["Period", "VchNo", "VchDate", "VchWord", "Summary", "Maker",
                                                   "DebitTotal", "CreditTotal", "LineCount"])
    got, place = {}, collections.Counter()
    for r in db.rows("select VchID, EntryNo, AccCode, Summary, Debit, Credit from VoucherLine order by VchID, LineID"):
        place[r[0]] += 1
        got[(r[0], place[r[0]])] = r[1:]
    want = {(k, l[0]): tuple(l) for k, v in books.vouchers.items() for l in v[5]}
    rep.compare("vouchers", "voucher line (VchID, its place in LineID order)", got, want,
                ["EntryNo", "AccCode", "Summary", "Debit", "Credit"])

    # Balances of every period.
    got = {(r[0], r[1]): r[2:] for r in db.rows("select Period, AccCode, OpenBal, Debit, Credit, CloseBal "
                                                "from AccBalance")}
    want = {(p, acc): r for p in PERIODS for acc, r in books.balances(p).items()}
    rep.compare("balances", "balance (Period, AccCode)", got, want, ["OpenBal", "Debit", "Credit", "CloseBal"])

    # Stock.
    got = {r[0]: r[1:] for r in db.rows("select ItemID, Qty, Amount, UnitCost from Item")}
    rep.compare("stock", "item", got, books.items, ["Qty", "Amount", "UnitCost"])
    got = {r[0]: tuple(str(x) for x in r[1:]) for r in db.rows("select ItemID, UnitCost from Item")}
    rep.compare("stock", "item's unit cost to 6 places", got, {k: (str(v[2]),) for k, v in books.items.items()},
                ["UnitCost"])
    got = {r[0]: r[1:] for r in db.rows("select MoveID, ItemID, MoveDate, MoveType, Qty, Price, Amount, UnitCost, "
                                        "BalQty, BalAmount from StockMove")}
    want = {k: (m[0], datetime.datetime.combine(m[1], datetime.time()), *m[2:]) for k, m in books.moves.items()}
    rep.compare("stock", "stock move", got, want, ["ItemID", "MoveDate", "MoveType", "Qty", "Price", "Amount",
                                                   "UnitCost", "BalQty", "BalAmount"])

    try:
        got = db.rows("exec usp_StockSummary")
    except pymssql.Error as e:
        got = None
        rep.fail("stock", f"usp_StockSummary (SELECT INTO of sums over decimal): {error_of(e)}")
    if got is not None:
        sums = collections.defaultdict(lambda: [ZERO, ZERO, ZERO, ZERO])
        for item_id, _, kind, qty, _, amount, *_ in books.moves.values():
            s = sums[item_id]
            s[0 if kind == "I" else 2] += qty
            s[1 if kind == "I" else 3] += amount
        want = {}
        for item in world.items:
            if item[0] in sums:
                qty, amount, cost = books.items[item[0]]
                want[item[1]] = (item[2], item[3], *sums[item[0]], qty, amount, cost, "相符")
        rep.compare("stock", "usp_StockSummary's item", {r[0]: r[1:] for r in got}, want,
                    ["ItemName", "Unit", "InQty", "InAmount", "OutQty", "OutAmount", "Qty", "Amount", "UnitCost",
                     "Agreed"])
        rep.check("stock", "usp_StockSummary's rows in the order of ItemCode", [r[0] for r in got], sorted(want))

    # Receivables.
    got = {r[0]: r[1:] for r in db.rows("select InvID, CustID, InvDate, Amount, Received, VchID from Invoice")}
    want = {k: (v[0], datetime.datetime.combine(v[1], datetime.time()), v[2], v[3], v[4])
            for k, v in books.invoices.items()}
    rep.compare("receivables", "invoice", got, want, ["CustID", "InvDate", "Amount", "Received", "VchID"])
    got = {r[0]: r[1:] for r in db.rows("select RcptID, CustID, RcptDate, Amount, Unapplied, VchID from Receipt")}
    want = {k: (v[0], datetime.datetime.combine(v[1], datetime.time()), v[2], v[3], v[4])
            for k, v in books.receipts.items()}
    rep.compare("receivables", "receipt", got, want, ["CustID", "RcptDate", "Amount", "Unapplied", "VchID"])
    got = {(r[0], r[1]): (r[2],) for r in db.rows("select RcptID, InvID, Amount from ReceiptApply")}
    rep.compare("receivables", "receipt applied to invoice (RcptID, InvID)", got,
                {k: (v,) for k, v in books.applies.items()}, ["Amount"])
    # Each customer's account is what its open invoices less its unapplied receipts say.
    last = books.balances(PERIODS[-1])
    got = {r[0]: (r[1],) for r in db.rows(
        f"select c.AccCode, b.CloseBal from Customer c join AccBalance b on b.AccCode = c.AccCode "
        f"and b.Period = {PERIODS[-1]}")}
    want = {}
    for cust_id, _, _, acc in world.customers:
        owed = sum((v[2] - v[3] for v in books.invoices.values() if v[0] == cust_id), ZERO) - \
            sum((v[3] for v in books.receipts.values() if v[0] == cust_id), ZERO)
        if acc in last:
            want[acc] = (owed,)
    rep.compare("receivables", f"customer account's {PERIODS[-1]} closing balance against its open invoices less "
                               "unapplied receipts", got, want, ["CloseBal"])

    # Reports.
    for period in PERIODS:
        want = books.trial_balance(period)
        label = f"usp_TrialBalance {period}"
        try:
            compare_in_order(rep, "trialbalance", label, db.rows(f"exec usp_TrialBalance {period}"), want,
                             TRIAL_BALANCE_COLUMNS)
        except Exception as e:
            rep.fail("trialbalance", f"{label}: {describe(e)}")
            # The same rows without the ORDER BY, so that the figures are still compared.
            try:
                got = db.rows(f"declare @Period int\nset @Period = {period}\n{TRIAL_BALANCE_SELECT}")
                compare_any_order(rep, "trialbalance", f"{label}'s query without its ORDER BY", got, want,
                                  TRIAL_BALANCE_COLUMNS, 2)
            except Exception as e:
                rep.fail("trialbalance", f"{label}'s query without its ORDER BY: {describe(e)}")
    want = books.ageing(AS_OF)
    batch = f"declare @AsOf datetime\nset @AsOf = {lit(AS_OF.strftime('%Y%m%d'))}\n{AGEING_SELECT}"
    label = f"ageing at {AS_OF}"
    try:
        compare_in_order(rep, "ageing", label, db.rows(batch + "\norder by grouping(c.CustCode), c.CustCode"), want,
                         AGEING_COLUMNS)
    except Exception as e:
        rep.fail("ageing", f"{label}: {describe(e)}")
        try:
            compare_any_order(rep, "ageing", f"{label} without the ORDER BY", db.rows(batch), want, AGEING_COLUMNS, 1)
        except Exception as e:
            rep.fail("ageing", f"{label} without the ORDER BY: {describe(e)}")


TRIAL_BALANCE_COLUMNS = ["ClassID", "Code1", "ItemName", "Accounts", "OpenBal", "Debit", "Credit", "CloseBal", "Dir",
                         "CloseAmt"]
# usp_TrialBalance's SELECT (bookkeeping.sql) without its ORDER BY.
TRIAL_BALANCE_SELECT = """select x.ClassID, x.Code1,
       case when grouping(x.ClassID) = 1 then '合计'
            when grouping(x.Code1) = 1 then max(c.ClassName) + '小计'
            else max(p.AccName) end as ItemName,
       count(*) as Accounts,
       sum(x.OpenBal) as OpenBal,
       sum(x.Debit) as Debit,
       sum(x.Credit) as Credit,
       sum(x.CloseBal) as CloseBal,
       case when sum(x.CloseBal) > 0 then '借' when sum(x.CloseBal) < 0 then '贷' else '平' end as Dir,
       abs(sum(x.CloseBal)) as CloseAmt
from (select a.ClassID, left(b.AccCode, 4) as Code1, b.OpenBal, b.Debit, b.Credit, b.CloseBal
      from AccBalance b
      join Account a on a.AccCode = b.AccCode
      where b.Period = @Period) x
join AccClass c on c.ClassID = x.ClassID
join Account p on p.AccCode = x.Code1
group by x.ClassID, x.Code1 with rollup"""
AGEING_COLUMNS = ["CustCode", "CustName", "Invoices", "Days0_30", "Days31_60", "Days61_90", "Over90", "Total"]
AGEING_SELECT = """select c.CustCode,
       case when grouping(c.CustCode) = 1 then '合计' else max(c.CustName) end as CustName,
       count(*) as Invoices,
       sum(case when datediff(day, i.InvDate, @AsOf) between 0 and 30 then i.Amount - i.Received else 0 end) as Days0_30,
       sum(case when datediff(day, i.InvDate, @AsOf) between 31 and 60 then i.Amount - i.Received else 0 end) as Days31_60,
       sum(case when datediff(day, i.InvDate, @AsOf) between 61 and 90 then i.Amount - i.Received else 0 end) as Days61_90,
       sum(case when datediff(day, i.InvDate, @AsOf) > 90 then i.Amount - i.Received else 0 end) as Over90,
       sum(i.Amount - i.Received) as Total
from Invoice i
join Customer c on c.CustID = i.CustID
where i.Received < i.Amount and i.InvDate <= @AsOf
group by c.CustCode with rollup"""


def compare_in_order(rep, section, label, got, want, names):
    """A report's rows one by one: a FAIL for each figure that differs, naming the row and the column."""
    rep.check(section, f"{label}: number of rows", len(got), len(want))
    for k in range(max(len(got), len(want))):
        g = tuple(got[k]) if k < len(got) else None
        w = tuple(want[k]) if k < len(want) else None
        row = f"{label} row {k + 1} ({w[2] if w and section == 'trialbalance' else w[1] if w else 'none expected'})"
        if g is None or w is None:
            rep.check(section, row, g, w)
            continue
        for name, gv, wv in zip(names, g, w):
            if gv != wv:
                rep.fail(section, f"{row} {name}: expected {show(wv)}, got {show(gv)}")
        if g == w:
            rep.line(True, section, row)


def compare_any_order(rep, section, label, got, want, names, key):
    """A report's rows by their first key columns, whatever their order."""
    rep.compare(section, f"{label}, row", {tuple(r[:key]): tuple(r[key:]) for r in got},
                {tuple(r[:key]): tuple(r[key:]) for r in want}, names[key:])


def edge_checks(rep, books, db):
    """Widths in GBK bytes at the edges, after every other check (what these post changes the books)."""
    import pymssql
    period = PERIODS[-1]
    day = last_day(period)
    db.rollback()
    twenty = "应收账款坏账准备金科目名称一二三四五六七"  # 20 characters, 40 bytes in GBK
    assert len(twenty) == 20
    try:
        db.execute("insert into Account (AccCode, AccName, ParentCode, AccLevel, ClassID, Direction, IsLeaf) "
                   f"values ('560204', {lit(twenty)}, '5602', 2, 5, '借', 1)")
        got = db.row("select AccName, datalength(AccName), len(AccName) from Account where AccCode = '560204'")
    except pymssql.Error as e:
        got = error_of(e)
    rep.check("chinese", "a name of 20 Chinese characters in varchar(40): stored whole, 40 bytes",
              got, (twenty, 40, 20))
    try:
        db.execute("insert into Account (AccCode, AccName, ParentCode, AccLevel, ClassID, Direction, IsLeaf) "
                   f"values ('560205', {lit(twenty + '八')}, '5602', 2, 5, '借', 1)")
        got = (0, "")
    except pymssql.Error as e:
        got = error_of(e)
    rep.check("chinese", "a name of 21 Chinese characters (42 bytes) in varchar(40): error and text",
              (got[0], got[1].split("\n")[0]), (8152, "String or binary data would be truncated."))
    rep.check("chinese", "the account of the refused name is not there",
              db.row("select count(*) from Account where AccCode = '560205'"), (0,))

    # The lines' table of a voucher emptied by TRUNCATE TABLE numbers its lines from 1 again.
    db.execute("truncate table #VchLine\n"
               "insert into #VchLine (AccCode, Summary, Debit, Credit) values ('1001', '现金', 1, 0)")
    rep.check("vouchers", "TRUNCATE TABLE #VchLine starts its identity column (EntryNo) again at its seed",
              db.row("select EntryNo from #VchLine"), (1,))

    # An item inserted as the programs insert one, its quantities left to their DEFAULT 0.
    try:
        db.execute("insert into Item (ItemID, ItemCode, ItemName, Unit) values (999, 'SP999', '样品', '件')")
        got = db.row("select Qty, Amount, UnitCost from Item where ItemID = 999")
    except pymssql.Error as e:
        got = error_of(e)
    rep.check("stock", "an item inserted without its quantities: decimal(19,6) and decimal(19,2) DEFAULT 0",
              got, (ZERO, ZERO, ZERO))

    # A message of the program's own catalogue (sp_addmessage), raised by its number with an argument.
    try:
        db.execute("exec sp_dropmessage 50001")
    except pymssql.Error:
        pass  # not there: the usual case
    try:
        db.execute("exec sp_addmessage 50001, 16, '凭证%d不存在或已被删除'")
        db.execute("raiserror(50001, 16, 1, 999)")
        got = (0, "")
    except pymssql.Error as e:
        got = error_of(e)
    rep.check("messages", "a message added by sp_addmessage, raised by its number: the error's number and text", got,
              (50001, "凭证999不存在或已被删除"))
    try:
        db.execute("exec sp_dropmessage 50001")
    except pymssql.Error:
        pass

    # A variable of varchar(4) holds 4 GBK bytes: two Chinese characters; the rest is cut without an error.
    try:
        got = db.row("declare @v varchar(4)\nset @v = '一二三'\nselect @v, datalength(@v)")
    except pymssql.Error as e:
        got = error_of(e)
    rep.check("chinese", "'一二三' set into a varchar(4) variable: what it keeps and its datalength", got, ("一二", 4))

    # A header summary of 35 characters goes to a varchar(60) parameter: cut to 60 bytes, 30 characters,
    # without an error (SQL Server cuts parameters silently).
    long_summary = "本月支付办公室租金及物业管理费用共计三个月的款项已经由基本户转账支付完毕"[:35]
    assert len(long_summary) == 35
    lines = [("560201", "房租", Decimal("9000.00"), ZERO), ("100201", "房租", ZERO, Decimal("9000.00"))]
    try:
        answer = db.post_voucher(period, day, long_summary, "张会计", lines)
        got = db.row(f"select Summary, datalength(Summary) from Voucher where VchID = {int(answer[1])}")
    except Exception as e:
        db.rollback()
        got = describe(e)
    rep.check("chinese", "a header summary of 35 characters through the varchar(60) parameter: its first 30 kept",
              got, (long_summary[:30], 60))

    # A line summary of 31 characters (62 bytes) into VoucherLine.Summary varchar(60): the insert fails
    # with 8152 after the header took its identity value; the procedure rolls back and returns 9. The
    # identity value stays consumed; the voucher number does not.
    current = db.row("select ident_current('Voucher')")
    current = int(current[0]) if current and current[0] is not None else None
    last_no = db.row(f"select max(VchNo) from Voucher where Period = {period}")
    too_long = ("超" * 31)
    lines = [("560201", too_long, Decimal("10.00"), ZERO), ("1001", "现金", ZERO, Decimal("10.00"))]
    number, text, row = db.post_refused(period, day, "摘要过长", "张会计", lines)
    rep.check("messages", "a line summary of 31 Chinese characters into varchar(60): the error's number and text",
              (number, text), (8152, "String or binary data would be truncated."))
    rep.check("messages", "the same voucher: return code 9", row[:1] if row else row, (9,))
    lines = [("560201", "办公用品", Decimal("12.30"), ZERO), ("1001", "办公用品", ZERO, Decimal("12.30"))]
    try:
        answer = db.post_voucher(period, day, "办公用品", "张会计", lines)
    except Exception as e:
        answer = describe(e)
    ok = isinstance(answer, tuple) and answer[1] is not None
    rep.check("identity", f"after a failed insert of a voucher (ident_current was {current}), the next VchID skips "
                          "the value it took", int(answer[1]) if ok else answer, current + 2 if current else None)
    rep.check("vouchers", "the failed voucher took no voucher number", int(answer[2]) if ok else answer,
              (last_no[0] or 0) + 1 if last_no else None)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--clients", type=int, default=4)
    p.add_argument("--ops", type=int, default=30, help="operations per clerk and period")
    args = p.parse_args()
    import pymssql
    rep = Report()
    world_args = dict(customers=8, suppliers=4, items=8)
    world = World(**world_args)
    started = time.monotonic()
    conn, db, books = setup(args.port, args.password, world, rep)
    ctx = mp.get_context("spawn")
    reports, month_end_done = ctx.Queue(), ctx.Barrier(args.clients + 1)
    procs = [ctx.Process(target=clerk_process, args=(args.port, args.password, i, args.clients, world_args,
                                                     args.ops, reports, month_end_done))
             for i in range(args.clients)]
    for pr in procs:
        pr.start()
    for period in PERIODS:
        got = []
        while len(got) < args.clients:
            try:
                got.append(reports.get(timeout=240))
            except queue_module.Empty:
                break
        rep.check("vouchers", f"period {period}: every clerk reported", len(got), args.clients)
        posted = 0
        for index, report in sorted(got, key=lambda r: r[0]):
            books.apply(report)
            posted += sum(1 for e in report["events"] if e[0] == "voucher")
            sections = collections.defaultdict(list)
            for passed, section, what in report["results"]:
                if passed:
                    sections[section].append(what)
                else:
                    rep.fail(section, what)
            for section, whats in sections.items():
                rep.line(True, section, f"clerk {index} period {period}: {len(whats)} answers as expected")
        print(f"period {period}: {posted} vouchers posted by {len(got)} clerks "
              f"({time.monotonic() - started:.1f} s)", flush=True)
        if period != PERIODS[-1]:
            try:
                # On a connection of its own: the procedure makes a #VchLine of its own, and two temporary
                # tables of one name in one session leave SQL Server free to read either.
                closing = connect(args.port, args.password, DATABASE)
                closed = month_end(rep, books, Plain(closing), period)
                closing.close()
                if closed:
                    closed_period_refusals(rep, books, db, period)
            except pymssql.Error as e:
                rep.fail("monthend", f"month-end of {period}: {error_of(e)}")
        try:
            month_end_done.wait(timeout=60)
        except Exception:
            rep.fail("vouchers", f"period {period}: the clerks did not wait for the month-end")
    for pr in procs:
        pr.join(30)
        if pr.is_alive():
            pr.terminate()
    try:
        final_checks(rep, books, db)
    except pymssql.Error as e:
        rep.fail("balances", f"reading the books back: {error_of(e)}")
    try:
        edge_checks(rep, books, db)
    except pymssql.Error as e:
        rep.fail("chinese", f"the checks of widths: {error_of(e)}")
    conn.close()
    print(f"ran in {time.monotonic() - started:.1f} s", flush=True)
    rep.summary()
    print("DONE", flush=True)
    sys.exit(1 if rep.failed else 0)


if __name__ == "__main__":
    main()
