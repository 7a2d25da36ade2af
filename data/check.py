#!/usr/bin/env python3
# -*- coding: utf-8 -*-
"""Checks the scripts under data/ without a database: python3 data/check.py

Builds each of the four databases in memory from its scripts (in the order of
build-order.txt) and verifies the form of every statement, that every insert names
existing columns with values that fit their types (varchar widths in GBK bytes),
that keys are unique, and the content rules the server and the account-set
creation rely on: the charts of accounts, the subject keys named by the stock
categories and the role-marker repair, the report formats and their links,
the tables the creation copies, the sample set and the catalogue.
Prints a summary and exits 1 when anything fails. With --write it first rewrites
expected-counts.txt, the counts the tests of the built databases compare against.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "tools"))
import sqlfiles  # noqa: E402



def read_order():
    """build-order.txt: database -> its scripts in order."""
    out = {}
    with open(os.path.join(HERE, "build-order.txt"), encoding="utf-8") as fh:
        for line in fh:
            line = line.strip()
            if line and not line.startswith("#"):
                name, files = line.split(":", 1)
                out[name.strip()] = files.split()
    return out


DATABASES = read_order()
BASE_TYPES = re.compile(r"^(int|smallint|tinyint|bit|datetime|float|money|text|image|"
                        r"(var)?char\(\d+\)|nvarchar\(\d+\)|(decimal|numeric)\(\d+,\d+\))$")

failures = []


def fail(msg):
    failures.append(msg)


class Db:
    def __init__(self, name, files):
        self.name = name
        self.types = {}
        self.tables = {}
        self.rows = {}
        self.scripts = []
        for f in files:
            s = sqlfiles.Script(os.path.join(HERE, f))
            self.scripts.append(s)
            for e in s.errors:
                fail(e)
            self.types.update(s.types)
            for key, t in s.tables.items():
                if key in self.tables:
                    fail("%s: table %s created twice" % (name, t.name))
                self.tables[key] = t
                self.rows[key] = []
            for _n, tname, cols, vals in s.inserts:
                self.insert(f, _n, tname, cols, vals)
            for iname, tname, cols, _u in s.indexes:
                t = self.tables.get(tname.lower())
                if t is None or any(c not in t.colnames() for c in cols):
                    fail("%s: index %s on unknown table or column" % (name, iname))

    def base(self, typ):
        t = self.types.get(typ.upper())
        if t:
            return t[0]
        if BASE_TYPES.match(typ.lower()):
            return typ.lower()
        return None

    def insert(self, fname, no, tname, cols, vals):
        where = "%s (%s:%d)" % (self.name, fname, no)
        t = self.tables.get(tname.lower())
        if t is None:
            fail("%s: insert into unknown table %s" % (where, tname))
            return
        names = t.colnames()
        if len(set(cols)) != len(cols):
            fail("%s: column named twice" % where)
        row = {}
        for c, v in zip(cols, vals):
            if c not in names:
                fail("%s: %s has no column %s" % (where, tname, c))
                continue
            col = t.columns[names.index(c)]
            self.check_value(where, tname, col, v)
            row[c] = v.py()
        for cname, _typ, nullable, default in t.columns:
            if cname not in row:
                row[cname] = None if default is None else sqlfiles.parse_values(default)[0].py()
            if row[cname] is None and not nullable:
                fail("%s: %s.%s is null" % (where, tname, cname))
        if t.pk:
            key = tuple(row[c] for c in t.pk)
            if any(tuple(r[c] for c in t.pk) == key for r in self.rows[tname.lower()]):
                fail("%s: duplicate key %s in %s" % (where, key, tname))
        self.rows[tname.lower()].append(row)

    def check_value(self, where, tname, col, v):
        cname, typ, _nullable, _default = col
        base = self.base(typ)
        if base is None:
            fail("%s: %s.%s has unknown type %s" % (where, tname, cname, typ))
            return
        if v.kind == "null":
            return
        m = re.match(r"(var)?char\((\d+)\)", base)
        if m:
            if v.kind != "str":
                fail("%s: %s.%s takes text" % (where, tname, cname))
                return
            try:
                n = len(v.text.encode("gbk"))
            except UnicodeEncodeError:
                fail("%s: %s.%s not in GBK: %s" % (where, tname, cname, v.text))
                return
            if n > int(m.group(2)):
                fail("%s: %s.%s is %d bytes, wider than %s" % (where, tname, cname, n, base))
        if v.kind == "str":
            if any(ord(ch) > 127 for ch in v.text) and not v.unicode:
                fail("%s: %s.%s Chinese text without N'...'" % (where, tname, cname))
            if "--" in v.text or ";" in v.text:
                fail("%s: %s.%s holds '--' or ';'" % (where, tname, cname))
            if base == "datetime" and not re.match(r"^\d{8}$", v.text):
                fail("%s: %s.%s date not written yyyymmdd" % (where, tname, cname))
        if base in ("int", "smallint", "tinyint", "bit"):
            if v.kind != "int":
                fail("%s: %s.%s takes a whole number" % (where, tname, cname))
                return
            lim = {"int": (-2 ** 31, 2 ** 31 - 1), "smallint": (-32768, 32767), "tinyint": (0, 255),
                   "bit": (0, 1)}[base]
            if not lim[0] <= int(v.text) <= lim[1]:
                fail("%s: %s.%s out of range" % (where, tname, cname))
        if base.startswith("decimal") and v.kind not in ("int", "num"):
            fail("%s: %s.%s takes a number" % (where, tname, cname))

    def table(self, name):
        return self.tables.get(name.lower())

    def get(self, name):
        return self.rows.get(name.lower(), [])

    def need_columns(self, table, cols, why):
        t = self.table(table)
        if t is None:
            fail("%s: table %s missing (%s)" % (self.name, table, why))
            return
        missing = [c for c in cols if c not in t.colnames()]
        if missing:
            fail("%s: %s lacks %s (%s)" % (self.name, table, ", ".join(missing), why))


def cols(s):
    return [c.strip() for c in s.split(",")]


def check_form():
    """Statement form of every file: no go, comments on their own lines only."""
    for root, _dirs, files in os.walk(HERE):
        for f in files:
            if not f.endswith(".sql"):
                continue
            path = os.path.join(root, f)
            with open(path, encoding="utf-8") as fh:
                text = fh.read()
            for no, line in enumerate(text.split("\n"), start=1):
                low = line.strip().lower()
                if low == "go":
                    fail("%s:%d: go" % (path, no))
                for word in ("identity", "foreign key", "references", "create proc", "create view",
                             "create trigger", "create function"):
                    if word in low and not low.startswith("--"):
                        fail("%s:%d: %s" % (path, no, word))
                if ";" in line and low != ";" and not low.startswith("--"):
                    fail("%s:%d: ';' inside a line" % (path, no))


# Columns that the server and the account-set creation read or write.
SET_COLUMNS = [
    ("T_Options", "KeyID, Name, TxtValue", "option store"),
    ("T_Params", "KeyID, StartDate", "creation writes the start date"),
    ("T_Operator", "KeyID, Password", "administrator password"),
    ("T_TempFile", "KeyID, TypeName, TempName, TempFile, Remark, Version, EditDate", "templates copied"),
    ("T_PrivGrp", "KeyID, Code, Name, Remark, ParentID", "privileges copied"),
    ("T_Priv", "KeyID, Code, Name, PrivGrpID, ActionName, PrivMask, Remark, UserNo", "privileges copied"),
    ("MW_BillForm", "KeyID, BillType, BillName, ColCount, CtrlLeft, CtrlTop, RowSpacing, ColSpacing, CtrlWidth, "
                    "BoDefault, LayoutName, FormName, FrozenCols", "layouts copied"),
    ("MW_BillFormS", "KeyID, CtrlNo, CtrlPos, OrderNo, CtrlType, CtrlState, FieldType, FieldName, DefTitle, UDTitle, "
                     "RowNo, ColNo, DefWidth, UDWidth, DefVisible, BoVisible, MustVisible, BoNotNull", "layouts copied"),
    ("CW_Subject", "KeyID, Code, HelpCode, Name, SubTypeID, BoDebit, BoEnd, BoWaibi, MoneyID, BoSign, BoFlow, BoDept, "
                   "BoEmp, BoObject, BoTrader, BoGoods, BoQty, Measure, Property, HoldSub, Grade, Closed, BoPLSub, "
                   "BoOften", "chart"),
    ("CW_SubType", "KeyID, Code, Name, Closed", "chart copy"),
    ("CW_SubLen", "KeyID, SubLen1, SubLen2, SubLen3, SubLen4, SubLen5, SubLen6", "code lengths"),
    ("CW_VouWord", "KeyID, Code, Name, Closed", "voucher word"),
    ("T_GoodsSubGp", "KeyID, Code, Name, GdAttrID, SRSubID, CBSubID, CHSubID, WTSubID, TZSubID, ZPSubID, Closed",
     "stock categories"),
    ("CW_BSheet", "KeyID, RptTypeID, SequNo, OrderNo, Name, RowNo, LRTag, CalcKind", "report formats"),
    ("CW_BSheetS", "KeyID, SecID, SubID, SequNo, ZJTag, DCTag", "report formats"),
    ("CW_Sheet", "KeyID, RptTypeID, Name, SequNo, OrderNo, RowNo, LRTag, CalcKind, FixValue", "report formats"),
    ("CW_SheetS", "KeyID, SecID, YMTag, ZJTag, FDTypeID, SubID, SequNo, FixValue", "report formats"),
    ("CW_SheetC", "KeyID, SecID, ZJTag, CashFlowID, SequNo, FixValue, IOTag", "report formats"),
    ("T_Account", "AccInitBala, AccBala", "base-data copy resets them"),
    ("T_Trader", "TradBala, PreBala", "base-data copy resets them"),
    ("T_Goods", "GdInitPrc", "base-data copy resets it"),
]
BASE_TABLES = ["T_Account", "T_Area", "T_Bank", "T_Brand", "T_BriefType", "T_Brief", "T_Dept", "T_DictType",
               "T_Dict", "T_EmpTp", "T_IOType", "T_ItemType", "T_Item", "T_Object", "T_Operator", "T_OpPriv",
               "T_Settle", "T_Store", "T_Emp", "T_TraderTp", "T_Trader", "T_GoodsType", "T_GoodsSubGp",
               "T_Goods", "T_GoodsGrp"]
# Tables that creation fills with fixed keys: empty in the empty set.
FILLED_AT_CREATION = ["CW_Subject", "CW_SubType", "CW_SubLen", "CW_VouWord", "CW_BSheet", "CW_BSheetS",
                      "CW_Sheet", "CW_SheetS", "CW_SheetC", "T_GoodsSubGp", "T_Params", "T_TempFile",
                      "T_PrivGrp", "T_Priv", "MW_BillForm", "MW_BillFormS", "T_BillType", "T_BillTypeS",
                      "T_DictType", "T_Dict", "T_Options"]
# Template tables and the columns the creation reads from them.
PACK_COLUMNS = [
    ("CW_SubTemp", "KeyID, SubKind, Code, Name, BoDebit, BoEnd, Property, HoldSub, BoPLSub"),
    ("CW_BSheet", "KeyID, SubKind, RptTypeID, SequNo, OrderNo, Name, RowNo, LRTag, CalcKind"),
    ("CW_BSheetS", "KeyID, SecID, SubKind, SubID, SubCode, SequNo, ZJTag, DCTag"),
    ("CW_Sheet", "KeyID, SubKind, RptTypeID, Name, SequNo, OrderNo, RowNo, LRTag, CalcKind, FixValue"),
    ("CW_SheetS", "KeyID, SecID, SubKind, YMTag, ZJTag, FDTypeID, SubID, SubCode, SequNo, FixValue"),
    ("CW_SheetC", "KeyID, SecID, SubKind, ZJTag, CashFlowID, SequNo, FixValue, IOTag"),
    ("T_PrivGrp", "KeyID, Code, Name, Remark, ParentID"),
    ("T_Priv", "KeyID, Code, Name, PrivGrpID, ActionName, PrivMask, Remark, UserNo"),
    ("T_TempFile", "KeyID, TypeName, TempName, TempFile, Remark, Version, EditDate"),
]
SELECT_STAR = ["T_BillType", "T_BillTypeS", "T_DictType", "T_Dict"]
NAMED_COPY = ["MW_BillForm", "MW_BillFormS"]

# Subject keys named by the stock categories (kinds 2 and 3) and the role repair.
STOCK_KEYS = {197: ("主营业务收入",), 210: ("主营业务成本",), 36: ("库存商品", "在库商品"),
              37: ("发出商品", "委托代销商品"), 209: ("营业外收入",), 222: ("销售费用",),
              202: ("其他业务收入",), 211: ("其他业务成本",)}
FIRST_LEVEL = {0: 85, 2: 156, 3: 66}


def check_set_structure(temp, pack):
    for table, c, why in SET_COLUMNS:
        temp.need_columns(table, cols(c), why)
    for t in BASE_TABLES:
        if temp.table(t) is None:
            fail("RUVIRTemp: base table %s missing" % t)
    for t in FILLED_AT_CREATION:
        if temp.get(t):
            fail("RUVIRTemp: %s must be empty, creation fills it" % t)
    ops = [r for r in temp.get("T_Operator") if r["KeyID"] == 1]
    if not ops or ops[0]["Password"] not in ("", None):
        fail("RUVIRTemp: administrator (T_Operator KeyID 1) with an empty password missing")
    for table, c in PACK_COLUMNS:
        pack.need_columns(table, cols(c), "read by account-set creation")
    for t in SELECT_STAR:
        a, b = temp.table(t), pack.table(t)
        if a is None or b is None or [x[:2] for x in a.columns] != [x[:2] for x in b.columns]:
            fail("%s differs between RUVIRTemp and RUVIRPack (copied with select *)" % t)
    for t in NAMED_COPY:
        a, b = temp.table(t), pack.table(t)
        if a is None or b is None or [x[:2] for x in a.columns] != [x[:2] for x in b.columns]:
            fail("%s differs between RUVIRTemp and RUVIRPack" % t)


def check_charts(pack):
    rows = pack.get("CW_SubTemp")
    counts = {}
    for kind in (0, 2, 3):
        chart = [r for r in rows if r["SubKind"] == kind]
        counts[kind] = len(chart)
        bycode = {r["Code"]: r for r in chart}
        bykey = {r["KeyID"]: r for r in chart}
        if len(bycode) != len(chart):
            fail("kind %d: duplicate codes" % kind)
        first = [r for r in chart if len(r["Code"]) == 4]
        if len(first) != FIRST_LEVEL[kind]:
            fail("kind %d: %d first-level subjects, expected %d" % (kind, len(first), FIRST_LEVEL[kind]))
        for r in chart:
            code = r["Code"]
            if len(code) not in (4, 7, 10) or not code.isdigit():
                fail("kind %d: code %s not laid 4-3-3" % (kind, code))
            if len(code) > 4 and code[:-3] not in bycode:
                fail("kind %d: %s has no parent" % (kind, code))
            has_child = any(o != code and o.startswith(code) for o in bycode)
            if r["BoEnd"] != (0 if has_child else 1):
                fail("kind %d: BoEnd of %s" % (kind, code))
            if r["BoPLSub"] != (1 if r["Property"] == 6 else 0):
                fail("kind %d: BoPLSub of %s" % (kind, code))
        for mark in (1131, 1151, 2121, 2131, 3131):
            marked = [r for r in chart if r["HoldSub"] == mark]
            if len(marked) != 1:
                fail("kind %d: %d subjects marked %d" % (kind, len(marked), mark))
        want = {0: {1131: "1131", 1151: "1151", 2121: "2121", 2131: "2131", 3131: "3131"},
                2: {1131: "1122", 1151: "1123", 2121: "2202", 2131: "2203", 3131: "4103"},
                3: {1131: "1122", 1151: "1123", 2121: "2202", 2131: "2203", 3131: "3103"}}[kind]
        for mark, code in want.items():
            if bycode.get(code, {}).get("HoldSub") != mark:
                fail("kind %d: %s should carry marker %d" % (kind, code, mark))
        # role repair: 130 marks the 2001 chart, 171 the 2006 chart
        k130, k171 = bykey.get(130), bykey.get(171)
        if kind == 0:
            if not k130 or k130["HoldSub"] != 3131 or k130["Name"] != "本年利润":
                fail("kind 0: key 130 must be 本年利润 with marker 3131")
            if k171 and k171["HoldSub"] == 3131:
                fail("kind 0: key 171 must not carry 3131")
        else:
            if not k171 or k171["HoldSub"] != 3131 or k171["Name"] != "本年利润":
                fail("kind %d: key 171 must be 本年利润 with marker 3131" % kind)
            if k130 and k130["HoldSub"] == 3131:
                fail("kind %d: key 130 must not carry 3131" % kind)
            for key, names in STOCK_KEYS.items():
                r = bykey.get(key)
                if not r or r["Name"] not in names or r["BoEnd"] != 1:
                    fail("kind %d: stock-category key %d is %s, expected a leaf %s" % (
                        kind, key, r and r["Name"], "/".join(names)))
    return counts


def check_reports(pack, temp):
    subs = {(r["SubKind"], r["KeyID"]): r for r in pack.get("CW_SubTemp")}
    items = {r["KeyID"] for r in temp.get("CW_CashFlow")}
    heads = {"CW_BSheetS": {r["KeyID"]: r for r in pack.get("CW_BSheet")}}
    sheets = {r["KeyID"]: r for r in pack.get("CW_Sheet")}
    heads["CW_SheetS"] = heads["CW_SheetC"] = sheets
    for t in ("CW_BSheetS", "CW_SheetS", "CW_SheetC"):
        for r in pack.get(t):
            h = heads[t].get(r["KeyID"])
            if h is None or h["SubKind"] != r["SubKind"]:
                fail("%s row %s/%s has no format line of its kind" % (t, r["KeyID"], r["SecID"]))
                continue
            if h["CalcKind"] not in (1, 2):
                fail("%s row %s/%s under a line without amount" % (t, r["KeyID"], r["SecID"]))
            if t == "CW_SheetC":
                if r["CashFlowID"] not in items:
                    fail("CW_SheetC row %s/%s: no cash-flow item %s" % (r["KeyID"], r["SecID"], r["CashFlowID"]))
            elif r["SubID"] is not None:
                s = subs.get((r["SubKind"], r["SubID"]))
                if s is None or s["Code"] != r["SubCode"]:
                    fail("%s row %s/%s: SubID %s does not match SubCode %s" % (
                        t, r["KeyID"], r["SecID"], r["SubID"], r["SubCode"]))
            elif r["SubKind"] == 3:
                fail("%s row %s/%s: kind-3 rows need their SubID" % (t, r["KeyID"], r["SecID"]))
    needed = [("CW_BSheet", 0, 1), ("CW_Sheet", 0, 101),
              ("CW_BSheet", 2, 1), ("CW_Sheet", 2, 101), ("CW_Sheet", 0, 401),
              ("CW_BSheet", 3, 1), ("CW_Sheet", 3, 101), ("CW_Sheet", 3, 401)]
    out = {}
    for t, kind, rpt in needed:
        n = sum(1 for r in pack.get(t) if r["SubKind"] == kind and r["RptTypeID"] == rpt)
        out[(t, kind, rpt)] = n
        if n == 0:
            fail("no %s rows of kind %d, report type %d" % (t, kind, rpt))
    return out


# Subjects of the 2006 chart that the general-enterprise balance sheet leaves out: those of
# banks, insurers and securities firms, and the common class.
BS2_LEAVES_OUT = set("1003 1011 1021 1031 1111 1201 1211 1212 1301 1302 1303 1304 1311 1321 1431 1441 1451 "
                     "1461 1541 1611 1623 1821 2002 2003 2004 2011 2012 2021 2111 2251 2261 2311 2312 2313 "
                     "2314 2601 2602 2611 2621 3001 3002 3101 3201 3202".split())


def check_balance_identity(pack):
    """Total assets less total liabilities and equity must come to the sum of all
    balances (zero by double entry): every balance-sheet subject counted once, its
    debit-balance part with +1 and its credit-balance part with -1."""
    subs = {(r["SubKind"], r["KeyID"]): r for r in pack.get("CW_SubTemp")}
    for kind in (0, 2, 3):
        lines = [b for b in pack.get("CW_BSheet") if b["SubKind"] == kind]
        left = [b for b in lines if b["LRTag"] == 0][-1]
        right = [b for b in lines if b["LRTag"] == 1][-1]
        coef = {}
        for line, side in ((left, 1), (right, -1)):
            for d in pack.get("CW_BSheetS"):
                if d["KeyID"] != line["KeyID"]:
                    continue
                sign = side * (1 if d["ZJTag"] == 0 else -1)
                c = coef.setdefault(d["SubCode"], [0, 0])
                if d["DCTag"] == 0:
                    own = 1 if subs[(kind, d["SubID"])]["BoDebit"] else -1
                    c[0] += sign * own
                    c[1] -= sign * own
                elif d["DCTag"] == 1:
                    c[0] += sign
                else:
                    c[1] += sign
        for code, c in coef.items():
            if c != [1, -1]:
                fail("kind %d balance sheet: %s counted %s, not once" % (kind, code, c))
        firsts = {r["Code"] for (k, _key), r in subs.items() if k == kind and len(r["Code"]) == 4 and
                  r["Property"] != 6}
        absent = firsts - set(coef) - (BS2_LEAVES_OUT if kind == 2 else set())
        if absent:
            fail("kind %d balance sheet leaves out %s" % (kind, ", ".join(sorted(absent))))


# Profit-and-loss subjects the income statements leave out: prior-year adjustments go to
# profit distribution; the 2006 general-enterprise statement has no lines for banks and insurers.
IS_LEAVES_OUT = {0: {"5801"}, 2: set("6011 6021 6031 6041 6061 6201 6202 6203 6411 6421 6501 6502 6511 6521 "
                                      "6531 6541 6542 6901".split()), 3: set()}


def check_profit_and_cash(pack):
    """The net-profit line counts every profit-and-loss subject once, revenue added and
    expense subtracted, each on its own side; the net cash increase counts every
    cash-flow item once, inflows added and outflows subtracted."""
    subs = {(r["SubKind"], r["KeyID"]): r for r in pack.get("CW_SubTemp")}
    for kind in (0, 2, 3):
        lines = [s for s in pack.get("CW_Sheet") if s["SubKind"] == kind and s["RptTypeID"] == 101]
        net = [s for s in lines if "净利润" in s["Name"]]
        if len(net) != 1:
            fail("kind %d: no single net-profit line" % kind)
            continue
        seen = {}
        for d in pack.get("CW_SheetS"):
            if d["KeyID"] != net[0]["KeyID"]:
                continue
            s = subs[(kind, d["SubID"])]
            want_fd = 3 if s["BoDebit"] else 4
            want_zj = 1 if s["BoDebit"] else 0
            if d["FDTypeID"] != want_fd or d["ZJTag"] != want_zj:
                fail("kind %d net profit: %s on the wrong side" % (kind, s["Code"]))
            seen[s["Code"]] = seen.get(s["Code"], 0) + 1
        pl = {r["Code"] for (k, _key), r in subs.items() if k == kind and len(r["Code"]) == 4 and r["Property"] == 6}
        for code in pl - IS_LEAVES_OUT[kind]:
            if seen.get(code) != 1:
                fail("kind %d net profit counts %s %s times" % (kind, code, seen.get(code, 0)))
    items = {}
    for r in pack.get("CW_Sheet"):
        if r["RptTypeID"] == 401 and ("净增加额" in r["Name"]):
            got = {}
            for d in pack.get("CW_SheetC"):
                if d["KeyID"] == r["KeyID"]:
                    got[d["CashFlowID"]] = got.get(d["CashFlowID"], 0) + (1 if d["ZJTag"] == 0 else -1)
                    if (d["IOTag"] == 2) != (d["ZJTag"] == 1):
                        fail("cash-flow %s: item %s with the wrong sign" % (r["KeyID"], d["CashFlowID"]))
            items[r["KeyID"]] = got
    if len(items) != 2:
        fail("expected one net-increase line in each of the two cash-flow statements")
    for key, got in items.items():
        if sorted(got) != list(range(1, 25)) or any(abs(v) != 1 for v in got.values()):
            fail("cash-flow line %s does not count every item once" % key)


# Tables a new set holds just as the template does (creation copies them, T_Priv with UserNo 0).
COPIED_UNCHANGED = ["T_TempFile", "T_PrivGrp", "T_Priv", "MW_BillForm", "MW_BillFormS", "T_BillType",
                    "T_BillTypeS", "T_DictType", "T_Dict"]


def check_sample(sample, pack):
    for t in COPIED_UNCHANGED:
        want = [dict(r, UserNo=0) if t == "T_Priv" else r for r in pack.get(t)]
        if sorted(map(repr, want)) != sorted(map(repr, sample.get(t))):
            fail("RUVIR_Sample: %s differs from the template's rows creation copies" % t)
    opts = {r["Name"]: r["TxtValue"] for r in sample.get("T_Options")}
    if opts.get("AccSetName") != "财务例子账":
        fail("RUVIR_Sample: AccSetName must be 财务例子账")
    for n in ("SubGrade1", "SubGrade2", "SubGrade3", "SubGrade4", "SubGrade5", "SubGrade6", "TradIsFZHS",
              "StartYear", "StartMonth", "CorpName"):
        if n not in opts:
            fail("RUVIR_Sample: option %s missing" % n)
    admin = [r for r in sample.get("T_Operator") if r["KeyID"] == 1]
    if not admin or admin[0]["Password"] != "":
        fail("RUVIR_Sample: administrator must have an empty password")
    subkeys = {r["KeyID"] for r in sample.get("CW_Subject")}
    for g in sample.get("T_GoodsSubGp"):
        for c in ("SRSubID", "CBSubID", "CHSubID", "WTSubID", "TZSubID", "ZPSubID"):
            if g[c] and g[c] not in subkeys:
                fail("RUVIR_Sample: stock category %s.%s names no subject" % (g["Name"], c))
    refs = [("T_Goods", "SubGpID", "T_GoodsSubGp"), ("T_Goods", "GoodsTypeID", "T_GoodsType"),
            ("T_Goods", "BrandID", "T_Brand"), ("T_Emp", "DeptID", "T_Dept"), ("T_Emp", "EmpTpID", "T_EmpTp"),
            ("T_Trader", "TraderTpID", "T_TraderTp"), ("T_Trader", "AreaID", "T_Area"),
            ("T_Trader", "EmpID", "T_Emp"), ("T_Account", "BankID", "T_Bank"),
            ("T_Account", "SubID", "CW_Subject"), ("T_Item", "SubID", "CW_Subject"),
            ("T_Item", "ItemTypeID", "T_ItemType"), ("T_GoodsType", "SubGpID", "T_GoodsSubGp"),
            ("T_Operator", "DeptID", "T_Dept"), ("T_Brief", "BriefTypeID", "T_BriefType"),
            ("CW_BSheetS", "SubID", "CW_Subject"), ("CW_SheetS", "SubID", "CW_Subject"),
            ("CW_SheetC", "CashFlowID", "CW_CashFlow"), ("T_Dict", "DictTypeID", "T_DictType"),
            ("T_Priv", "PrivGrpID", "T_PrivGrp"), ("MW_BillForm", "BillType", "T_BillType"),
            ("MW_BillFormS", "KeyID", "MW_BillForm")]
    for t, c, target in refs:
        keys = {r["KeyID"] for r in sample.get(target)}
        for r in sample.get(t):
            if r.get(c) not in (None, 0) and r[c] not in keys:
                fail("RUVIR_Sample: %s.%s = %s names no row of %s" % (t, c, r[c], target))
    for t in ("T_Dept", "T_Emp", "T_Trader", "T_Goods", "T_Store", "T_Account"):
        if not sample.get(t):
            fail("RUVIR_Sample: %s is empty" % t)


def check_catalogue(cat):
    for t, c in (("AccList", "KeyID, DBName, AccName, DelFlag, ShareCount, LockFlag"),
                 ("DBVersion", "KeyID, Version, ReleaseDate"), ("T_Options", "KeyID, Name, TxtValue"),
                 ("T_ClientLog", "KeyID, MashineIP, MashineName, ConnectPort, DBName, AccName, LoginUser, "
                                 "LoginTime, LogoutTime, Closed")):
        cat.need_columns(t, cols(c), "catalogue")
    if any(str(r["Version"]).startswith("PKV") for r in cat.get("DBVersion")):
        fail("VEVOREraVudo: DBVersion must hold no PKV row")
    if cat.get("AccList"):
        fail("VEVOREraVudo: AccList must be empty (the first run adds the sample row)")
    t = cat.table("AccList")
    want = [("KeyID", "int"), ("DBName", "varchar(32)"), ("AccName", "varchar(255)"), ("DelFlag", "tinyint"),
            ("ShareCount", "int"), ("LockFlag", "tinyint")]
    if t and [(c[0], cat.base(c[1])) for c in t.columns] != want:
        fail("VEVOREraVudo: AccList columns differ from the catalogue's layout")
    with open(os.path.join(HERE, "VEVOREraVudo.sql"), encoding="utf-8") as fh:
        text = fh.read()
    block = text[text.index("--SQLASV070701"):text.index("--SQLASV070801") + len("--SQLASV070801")]
    expect = "\n".join([
        "--SQLASV070701", "if not exists",
        "(select 1 from sysobjects where id = object_id('T_ClientLog') and type = 'U')", "begin",
        "create table T_ClientLog", "(", "KeyID T_KEYID not null,", "MashineIP T_VA64 null,",
        "MashineName T_VA255 null,", "ConnectPort T_INTEGER null,", "DBName T_VA32 null,", "AccName T_VA255 null,",
        "LoginUser T_VA64 null,", "LoginTime T_DATETIME null,", "LogoutTime T_DATETIME null,",
        "Closed T_BYTE not null,", "constraint PK_T_CLIENTLOG primary key  (KeyID)", ")", "end", ";",
        "--SQLASV070801"])
    if block != expect:
        fail("VEVOREraVudo: the T_ClientLog script differs from the login log's creation script")


def sqlite_run(name, files, types):
    """Second opinion: run the scripts on SQLite after a light translation (user types
    to their base types, N'' to '', the guarded block unwrapped); SQLite enforces the
    primary keys and not-null columns and rejects malformed statements."""
    import sqlite3
    con = sqlite3.connect(":memory:")
    for f in files:
        with open(os.path.join(HERE, f), encoding="utf-8") as fh:
            text = fh.read()
        stmts, cur = [], []
        for line in text.split("\n"):
            s = line.strip()
            if not s or s.startswith("--") or s.startswith("exec sp_addtype"):
                continue
            if s in ("if not exists", "begin", "end", ";") or s.startswith("(select 1 from sysobjects"):
                continue
            cur.append(line)
            if s.startswith(("insert into", "create index", "create unique index")) or s == ")":
                stmts.append("\n".join(cur))
                cur = []
        for st in stmts:
            st = re.sub(r"\b(T_[A-Z0-9]+)\b", lambda m: types.get(m.group(1), (m.group(1),))[0], st)
            st = re.sub(r"(?<![A-Za-z0-9_'])N'", "'", st)
            try:
                con.execute(st)
            except sqlite3.Error as e:
                fail("%s (SQLite): %s: %s" % (name, e, st.split("\n")[0][:100]))
    con.close()


def expected_counts(dbs):
    """Queries on the built databases and the answers the scripts imply, for the
    tests that restore the shipped files: expected-counts.txt."""
    lines = ["# Counts that the built databases must answer: database|query|expected.",
             "# Written by python3 data/check.py --write; check.py fails when it is out of date."]
    for name, db in dbs.items():
        lines.append("%s|select count(*) from sysobjects where xtype='U'|%d" % (name, len(db.tables)))
    for name, db in dbs.items():
        for key in sorted(db.tables):
            t = db.tables[key]
            lines.append("%s|select count(*) from %s|%d" % (name, t.name, len(db.rows[key])))
    pack = dbs["RUVIRPack"]
    for kind in (0, 2, 3):
        subs = [r for r in pack.get("CW_SubTemp") if r["SubKind"] == kind]
        lines.append("RUVIRPack|select count(*) from CW_SubTemp where SubKind=%d|%d" % (kind, len(subs)))
        lines.append("RUVIRPack|select count(*) from CW_SubTemp where SubKind=%d and Len(Code)=4|%d" % (
            kind, sum(1 for r in subs if len(r["Code"]) == 4)))
        for t in ("CW_BSheet", "CW_Sheet", "CW_BSheetS", "CW_SheetS", "CW_SheetC"):
            lines.append("RUVIRPack|select count(*) from %s where SubKind=%d|%d" % (
                t, kind, sum(1 for r in pack.get(t) if r["SubKind"] == kind)))
    return "\n".join(lines) + "\n"


def main():
    check_form()
    dbs = {name: Db(name, files) for name, files in DATABASES.items()}
    text = expected_counts(dbs)
    path = os.path.join(HERE, "expected-counts.txt")
    if "--write" in sys.argv:
        with open(path, "w", encoding="utf-8", newline="\n") as fh:
            fh.write(text)
    elif not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
        fail("expected-counts.txt is out of date: run python3 data/check.py --write")
    for name, files in DATABASES.items():
        sqlite_run(name, files, dbs[name].types)
    check_catalogue(dbs["VEVOREraVudo"])
    check_set_structure(dbs["RUVIRTemp"], dbs["RUVIRPack"])
    counts = check_charts(dbs["RUVIRPack"])
    rpt = check_reports(dbs["RUVIRPack"], dbs["RUVIRTemp"])
    check_balance_identity(dbs["RUVIRPack"])
    check_profit_and_cash(dbs["RUVIRPack"])
    check_sample(dbs["RUVIR_Sample"], dbs["RUVIRPack"])
    for name, db in dbs.items():
        nrows = sum(len(v) for v in db.rows.values())
        print("%-13s %3d tables %5d rows  (%s)" % (name, len(db.tables), nrows, ", ".join(DATABASES[name])))
    print("subjects per kind: " + ", ".join("%d: %d" % kv for kv in sorted(counts.items())))
    print("report lines: " + ", ".join("%s kind %d type %d: %d" % (k + (v,)) for k, v in rpt.items()))
    if failures:
        print("\n%d failure(s):" % len(failures))
        for f in failures:
            print("  " + f)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
