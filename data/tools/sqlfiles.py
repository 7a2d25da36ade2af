# -*- coding: utf-8 -*-
"""A small reader of the data/ scripts, for the generators and check.py.

It understands exactly the forms the scripts use: sp_addtype lines, create table
blocks (one column or constraint per line), create [unique] index lines, one-line
insert statements with a column list and constants, comment lines and the guarded
block of T_ClientLog.
"""
import re

INSERT_RE = re.compile(r"^insert into (\w+) \(([^)]*)\) values \((.*)\)$")
TYPE_RE = re.compile(r"^exec sp_addtype (\w+), '([^']+)', '(NULL|NOT NULL)'$")
INDEX_RE = re.compile(r"^create (unique )?index (\w+) on (\w+) \(([^)]*)\)$")


class Value:
    """A constant of an insert: kind 'null', 'int', 'num', 'str' (unicode flag)."""

    def __init__(self, kind, text, unicode=False):
        self.kind, self.text, self.unicode = kind, text, unicode

    def sql(self):
        if self.kind == "null":
            return "null"
        if self.kind == "str":
            return ("N'" if self.unicode else "'") + self.text.replace("'", "''") + "'"
        return self.text

    def py(self):
        if self.kind == "null":
            return None
        if self.kind == "int":
            return int(self.text)
        if self.kind == "num":
            return float(self.text)
        return self.text

    def __repr__(self):
        return self.sql()


def parse_values(s):
    vals = []
    i, n = 0, len(s)
    while i < n:
        while i < n and s[i] in " ,":
            i += 1
        if i >= n:
            break
        if s.startswith("null", i):
            vals.append(Value("null", "null"))
            i += 4
        elif s[i] in "N'":
            uni = s[i] == "N"
            if uni:
                i += 1
            assert s[i] == "'", s
            i += 1
            buf = []
            while True:
                j = s.index("'", i)
                buf.append(s[i:j])
                if j + 1 < n and s[j + 1] == "'":
                    buf.append("'")
                    i = j + 2
                else:
                    i = j + 1
                    break
            vals.append(Value("str", "".join(buf), uni))
        else:
            m = re.match(r"-?\d+(\.\d+)?", s[i:])
            assert m, "bad value at: " + s[i:]
            vals.append(Value("num" if m.group(1) else "int", m.group(0)))
            i += len(m.group(0))
        while i < n and s[i] == " ":
            i += 1
        if i < n:
            assert s[i] == ",", "expected , at: " + s[i:]
    return vals


class Table:
    def __init__(self, name):
        self.name = name
        self.columns = []  # (name, type, nullable, default)
        self.pk = []

    def colnames(self):
        return [c[0] for c in self.columns]


class Script:
    def __init__(self, path):
        self.path = path
        self.types = {}
        self.tables = {}
        self.indexes = []
        self.inserts = []  # (line number, table, cols, values)
        self.errors = []
        self._read()

    def _read(self):
        with open(self.path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        table = None
        for no, raw in enumerate(lines, start=1):
            line = raw.strip()
            if not line:
                continue
            if "--" in line and not line.startswith("--"):
                # a comment after a statement, or "--" inside a literal
                self.errors.append("%s:%d: '--' inside a statement line" % (self.path, no))
            if line.startswith("--"):
                continue
            if table is not None:
                if line == "(":
                    continue
                if line == ")":
                    self.tables[table.name.lower()] = table
                    table = None
                    continue
                if line.startswith("constraint "):
                    m = re.match(r"constraint (\w+) primary key\s+\(([^)]*)\)$", line)
                    if not m:
                        self.errors.append("%s:%d: bad constraint" % (self.path, no))
                    else:
                        table.pk = [c.strip() for c in m.group(2).split(",")]
                    continue
                m = re.match(r"(\w+) (\w+(?:\(\d+(?:,\d+)?\))?) (not null|null)(?: default ([^,\s]+))?,?$", line)
                if not m:
                    self.errors.append("%s:%d: bad column line: %s" % (self.path, no, line))
                    continue
                table.columns.append((m.group(1), m.group(2), m.group(3) == "null", m.group(4)))
                continue
            m = re.match(r"^create table (\w+)$", line)
            if m:
                table = Table(m.group(1))
                continue
            m = TYPE_RE.match(line)
            if m:
                self.types[m.group(1).upper()] = (m.group(2), m.group(3))
                continue
            m = INDEX_RE.match(line)
            if m:
                self.indexes.append((m.group(2), m.group(3), [c.strip() for c in m.group(4).split(",")],
                                     bool(m.group(1))))
                continue
            m = INSERT_RE.match(line)
            if m:
                cols = [c.strip() for c in m.group(2).split(",")]
                try:
                    vals = parse_values(m.group(3))
                except (AssertionError, ValueError) as e:
                    self.errors.append("%s:%d: %s" % (self.path, no, e))
                    continue
                if len(vals) != len(cols):
                    self.errors.append("%s:%d: %d columns, %d values" % (self.path, no, len(cols), len(vals)))
                self.inserts.append((no, m.group(1), cols, vals))
                continue
            if line in ("if not exists", "begin", "end", ";") or line.startswith("(select 1 from sysobjects"):
                continue
            self.errors.append("%s:%d: statement not understood: %s" % (self.path, no, line[:80]))

    def rows(self, table):
        """Rows of one table as dicts of Python values."""
        out = []
        for _no, t, cols, vals in self.inserts:
            if t.lower() == table.lower():
                out.append({c: v.py() for c, v in zip(cols, vals)})
        return out
