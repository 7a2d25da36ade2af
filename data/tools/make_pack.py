#!/usr/bin/env python3
# -*- coding: utf-8 -*-
"""Writes the chart and report files of the template database from charts.py
and reports.py:

  data/RUVIRPack/subjects-kind0.sql, subjects-kind2.sql, subjects-kind3.sql
  data/RUVIRPack/reports.sql

Run from anywhere: python3 data/tools/make_pack.py.  Edit the data modules,
never the written files.  Subject keys are laid here (see assign_keys).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import charts  # noqa: E402
import reports  # noqa: E402

DATA = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PACK = os.path.join(DATA, "RUVIRPack")

# Subject keys that other reference data names; kind -> {key: code}.
# The stock categories of the 2006 and 2013 charts and the role-marker repair
# of copied charts bind these keys.
REQUIRED = {
    0: {130: "3131"},
    2: {36: "1405", 37: "1406", 171: "4103", 197: "6001", 202: "6051",
        209: "6301", 210: "6401", 211: "6402", 222: "6601"},
    3: {36: "1405001", 37: "1405002", 171: "3103", 197: "5001", 202: "5051",
        209: "5301", 210: "5401", 211: "5402", 222: "5601"},
}

KIND3_FIRST_OWN_KEY = 301


def q(s):
    return "N'" + s.replace("'", "''") + "'"


def assign_keys():
    """Kinds 0 and 2: keys in code order from 1.  Kind 3: the key of the 2006
    subject of the same meaning where there is one, else its own keys from 301
    in code order."""
    keys = {0: {}, 2: {}, 3: {}}
    for kind, chart in ((0, charts.KIND0), (2, charts.KIND2)):
        for n, (code, _name) in enumerate(chart, start=1):
            keys[kind][code] = n
    nxt = KIND3_FIRST_OWN_KEY
    for code, _name in charts.KIND3:
        other = charts.KIND3_SHARES_KEY_OF.get(code)
        if other is not None:
            keys[3][code] = keys[2][other]
        else:
            keys[3][code] = nxt
            nxt += 1
    return keys


def chart_of(kind):
    return {0: charts.KIND0, 2: charts.KIND2, 3: charts.KIND3}[kind]


def subject_rows(kind, keys):
    chart = chart_of(kind)
    names = dict(chart)
    credit = {0: charts.KIND0_CREDIT, 2: charts.KIND2_CREDIT, 3: charts.KIND3_CREDIT}[kind]
    debit = {0: charts.KIND0_DEBIT, 2: charts.KIND2_DEBIT, 3: charts.KIND3_DEBIT}[kind]
    klass = {0: charts.KIND0_CLASS, 2: charts.KIND2_CLASS, 3: charts.KIND3_CLASS}[kind]
    codes = [c for c, _ in chart]
    rows = []
    for code, name in chart:
        assert len(code) in (4, 7, 10), code
        if len(code) > 4:
            assert code[:-3] in names, "parent of " + code
        prop = klass[code[0]]
        # direction: own entry, else the parent's, else by class
        c = code
        bodebit = None
        while c:
            if c in credit:
                bodebit = 0
                break
            if c in debit:
                bodebit = 1
                break
            c = c[:-3] if len(c) > 4 else ""
        if bodebit is None:
            bodebit = 1 if prop in (1, 3, 5) else 0
            if prop == 6:
                bodebit = 1  # expenses; the revenue subjects are listed as credit
        leaf = 0 if any(o != code and o.startswith(code) for o in codes) else 1
        hold = charts.ROLES[kind].get(code, 0)
        rows.append(dict(KeyID=keys[kind][code], SubKind=kind, Code=code, Name=name,
                         BoDebit=bodebit, BoEnd=leaf, Property=prop, HoldSub=hold,
                         BoPLSub=1 if prop == 6 else 0))
    return rows


TITLES = {
    0: "企业会计制度（2001）",
    2: "企业会计准则（2006）",
    3: "小企业会计准则（2013）",
}


def write_subjects(kind, rows):
    path = os.path.join(PACK, "subjects-kind%d.sql" % kind)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("-- Template chart of accounts, kind %d: %s.\n" % (kind, TITLES[kind]))
        f.write("-- Written by data/tools/make_pack.py from data/tools/charts.py; edit there.\n")
        f.write("-- Codes laid 4-3-3. BoDebit 1 debit balance, 0 credit; BoEnd 1 leaf;\n")
        f.write("-- Property 1 asset, 2 liability, 3 common, 4 equity, 5 cost, 6 profit and loss;\n")
        f.write("-- HoldSub: role marker (the 2001 chart's code of the role), 0 none.\n")
        f.write("-- %d subjects.\n" % len(rows))
        for r in rows:
            f.write("insert into CW_SubTemp (KeyID, SubKind, Code, Name, BoDebit, BoEnd, Property, HoldSub, BoPLSub) "
                    "values (%d, %d, '%s', %s, %d, %d, %d, %d, %d)\n"
                    % (r["KeyID"], r["SubKind"], r["Code"], q(r["Name"]), r["BoDebit"],
                       r["BoEnd"], r["Property"], r["HoldSub"], r["BoPLSub"]))
    return path


# ------------------------------------------------------------------ reports

def parse_what(what):
    """-> (calckind, segments) with segments a list of (kind letter, tokens)."""
    if what == "H":
        return 0, []
    if what == "M":
        return 3, []
    segs = []
    cur = None
    for tok in what.split():
        if tok.endswith(":") and tok[:-1] in ("S", "C", "T", "O"):
            cur = (tok[:-1], [])
            segs.append(cur)
        else:
            cur[1].append(tok)
    calc = 2 if any(s[0] == "T" for s in segs) else 1
    return calc, segs


def expand(lines, row, sign=1, seen=()):
    """Details of a line: list of (type, payload, sign); types 'S', 'O', 'C'."""
    byrow = {r: w for r, _n, w in lines if r}
    assert row in byrow, "no row %d" % row
    assert row not in seen, "loop at row %d" % row
    out = []
    _calc, segs = parse_what(byrow[row])
    for typ, toks in segs:
        for tok in toks:
            s = sign
            if tok.startswith("-"):
                s, tok = -sign, tok[1:]
            if typ == "T":
                if "-" in tok:
                    # a range takes the lines whose row numbers lie in it
                    a, b = tok.split("-")
                    refs = [r for r in range(int(a), int(b) + 1) if r in byrow]
                else:
                    refs = [int(tok)]
                for ref in refs:
                    out += expand(lines, ref, s, seen + (row,))
            else:
                out.append((typ, tok, s))
    return out


def merge(details):
    acc = {}
    order = []
    for typ, tok, s in details:
        k = (typ, tok)
        if k not in acc:
            acc[k] = 0
            order.append(k)
        acc[k] += s
    out = []
    for k in order:
        n = acc[k]
        for _ in range(abs(n)):
            out.append((k[0], k[1], 1 if n > 0 else -1))
    return out


class Out:
    def __init__(self):
        self.lines = []
        self.counts = {}

    def add(self, table, cols, vals):
        self.counts[table] = self.counts.get(table, 0) + 1
        self.lines.append("insert into %s (%s) values (%s)" % (table, ", ".join(cols), ", ".join(vals)))

    def comment(self, text):
        self.lines.append("-- " + text)


def sub_ref(kind, keys, codes_ok, tok):
    """token -> (SubID text, SubCode text, DCTag)"""
    dc = 0
    if tok[-1] in "dc":
        dc = 1 if tok[-1] == "d" else 2
        tok = tok[:-1]
    code = tok
    if code in keys[kind]:
        return str(keys[kind][code]), "'" + code + "'", dc
    assert code in codes_ok, "kind %d has no subject %s" % (kind, code)
    return "null", "'" + code + "'", dc


def bsheet(out, kind, sides, keys):
    base = kind * 1000
    order = 0
    for lr, lines in enumerate(sides):
        allrows = sides[0] + sides[1]
        seq = 0
        for row, name, what in lines:
            order += 1
            seq += 1
            key = base + order
            calc, _ = parse_what(what)
            out.add("CW_BSheet", ["KeyID", "SubKind", "RptTypeID", "SequNo", "OrderNo", "Name", "RowNo", "LRTag", "CalcKind"],
                    [str(key), str(kind), "1", str(seq), str(order), q(name), str(row), str(lr), str(calc)])
            if calc in (1, 2):
                sec = 0
                for typ, tok, s in merge(expand(allrows, row)):
                    assert typ == "S", (kind, row, typ)
                    sec += 1
                    sid, scode, dc = sub_ref(kind, keys, (), tok)
                    out.add("CW_BSheetS", ["KeyID", "SecID", "SubKind", "SubID", "SubCode", "SequNo", "ZJTag", "DCTag"],
                            [str(key), str(sec), str(kind), sid, scode, str(sec), "0" if s > 0 else "1", str(dc)])


def sheet(out, kind, rpt, lines, keys, credit_codes, codes_ok=()):
    base = kind * 1000 + (100 if rpt == 101 else 400)
    seq = 0
    for row, name, what in lines:
        seq += 1
        key = base + seq
        calc, _ = parse_what(what)
        out.add("CW_Sheet", ["KeyID", "SubKind", "RptTypeID", "Name", "SequNo", "OrderNo", "RowNo", "LRTag", "CalcKind", "FixValue"],
                [str(key), str(kind), str(rpt), q(name), str(seq), str(seq), str(row), "0", str(calc), "0"])
        if calc not in (1, 2):
            continue
        secs = secc = 0
        for typ, tok, s in merge(expand(lines, row)):
            zj = "0" if s > 0 else "1"
            if typ in ("S", "O"):
                secs += 1
                sid, scode, _dc = sub_ref(kind, keys, codes_ok, tok)
                if typ == "O":
                    fd = 6
                else:
                    fd = 4 if tok in credit_codes else 3
                out.add("CW_SheetS", ["KeyID", "SecID", "SubKind", "YMTag", "ZJTag", "FDTypeID", "SubID", "SubCode", "SequNo", "FixValue"],
                        [str(key), str(secs), str(kind), "0", zj, str(fd), sid, scode, str(secs), "0"])
            else:
                secc += 1
                item = int(tok)
                io = {i[0]: i[3] for i in reports.CASHFLOW_ITEMS}[item]
                out.add("CW_SheetC", ["KeyID", "SecID", "SubKind", "ZJTag", "CashFlowID", "SequNo", "FixValue", "IOTag"],
                        [str(key), str(secc), str(kind), zj, str(item), str(secc), "0", str(io)])


def credit_set(rows):
    return {r["Code"] for r in rows if r["BoDebit"] == 0}


def main():
    keys = assign_keys()
    rows = {}
    for kind in (0, 2, 3):
        rows[kind] = subject_rows(kind, keys)
        ks = [r["KeyID"] for r in rows[kind]]
        assert len(ks) == len(set(ks)), "duplicate key in kind %d" % kind
        for key, code in REQUIRED[kind].items():
            got = [r for r in rows[kind] if r["KeyID"] == key]
            assert got and got[0]["Code"] == code, "kind %d key %d is %s, wanted %s" % (
                kind, key, got and got[0]["Code"], code)
        write_subjects(kind, rows[kind])
        print("kind %d: %d subjects, %d first level" % (
            kind, len(rows[kind]), sum(1 for r in rows[kind] if len(r["Code"]) == 4)))
    out = Out()
    out.comment("Report formats of the template: balance sheet (CW_BSheet, report type 1),")
    out.comment("income statement (CW_Sheet, type 101) and cash-flow statement (CW_Sheet, type 401)")
    out.comment("of the charts, told apart by SubKind. Written by data/tools/make_pack.py from")
    out.comment("data/tools/reports.py; edit there.")
    out.comment("CalcKind 0 heading, 1 amount from the detail rows, 2 total (its detail rows are those")
    out.comment("of the lines it adds up, signs applied), 3 amount entered by hand. LRTag 0 left, 1 right.")
    out.comment("Detail rows: ZJTag 0 add, 1 subtract; DCTag 0 balance in the subject's own direction,")
    out.comment("1 debit-balance sub-accounts only, 2 credit-balance ones; FDTypeID 3 net debit")
    out.comment("occurrence, 4 net credit occurrence, 5 closing balance, 6 opening balance; YMTag 0 both")
    out.comment("the period and the year-to-date column; IOTag 1 inflow, 2 outflow, 0 either.")
    out.comment("SubID is the subject key of the row's own chart; SubCode its code, by which the formats")
    out.comment("for charts of the 2006 type are linked to the subjects of a set.")
    out.comment("kind 2 (2006): balance sheet and income statement")
    bsheet(out, 2, reports.BS2, keys)
    sheet(out, 2, 101, reports.IS2, keys, credit_set(rows[2]))
    out.comment("kind 0 (2001): balance sheet and income statement")
    bsheet(out, 0, reports.BS0, keys)
    sheet(out, 0, 101, reports.IS0, keys, credit_set(rows[0]))
    out.comment("kind 0: cash-flow statement, also used with charts of the 2006 type")
    sheet(out, 0, 401, reports.CF0, keys, credit_set(rows[0]), codes_ok=("1012",))
    out.comment("kind 3 (2013 small enterprises): balance sheet, income statement, cash-flow statement")
    bsheet(out, 3, reports.BS3, keys)
    sheet(out, 3, 101, reports.IS3, keys, credit_set(rows[3]))
    sheet(out, 3, 401, reports.CF3, keys, credit_set(rows[3]))
    with open(os.path.join(PACK, "reports.sql"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out.lines) + "\n")
    print("report rows:", out.counts)


if __name__ == "__main__":
    main()
