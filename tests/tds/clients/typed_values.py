"""Values of expressions and parameters reach pymssql and pyodbc with their T-SQL types: decimal and
money as decimal.Decimal with their scale, datetime as datetime.datetime, date as datetime.date, bit as
bool. Prints one line per step; exits 1 at the first wrong answer."""
import argparse
import datetime
import struct
from decimal import Decimal

from clientcheck import fail, odbc_connection_string

p = argparse.ArgumentParser()
p.add_argument("--driver", choices=["pymssql", "pyodbc"], required=True)
p.add_argument("--port", type=int, required=True)
p.add_argument("--password", required=True)
args = p.parse_args()


if args.driver == "pymssql":
    import pymssql
    conn = pymssql.connect(server="127.0.0.1", port=args.port, user="sa", password=args.password,
                           database="master", login_timeout=10)
    PARAM = "%s"
else:
    import pyodbc
    conn = pyodbc.connect(odbc_connection_string(args.port, args.password, "master"), autocommit=True,
                          timeout=10)
    PARAM = "?"
cur = conn.cursor()


def check(step, got, want):
    for g, w in zip(got, want):
        if type(g) is not type(w) or g != w or (isinstance(w, Decimal) and g.as_tuple().exponent != w.as_tuple().exponent):
            fail(step, f"got {got!r}, want {want!r}")
    print(f"PASS {step}", flush=True)


cur.execute("select cast(7 as decimal(10,2)) / 2, cast(10 as money) / 3, cast(1 as bit), cast(0 as bit), "
            "cast('2024-03-05 10:30:00' as datetime), cast('2024-03-05' as date), "
            "cast('2024-03-05' as datetime) + 1, 0.1 + 0.2, cast(10 as float) / 4")
check("expressions", cur.fetchone(),
      [Decimal("3.500000"), Decimal("3.3333"), True, False, datetime.datetime(2024, 3, 5, 10, 30),
       datetime.date(2024, 3, 5), datetime.datetime(2024, 3, 6), Decimal("0.3"), 2.5])

cur.execute("if object_id('DatesMe') is not null drop table DatesMe")
cur.execute("create table DatesMe (d datetime)")
cur.execute("insert DatesMe values ('2024-01-02'), ('2023-05-06')")
cur.execute("select getdate(), max(d) from DatesMe")
row = cur.fetchone()
cur.execute("drop table DatesMe")
if not isinstance(row[0], datetime.datetime) or row[1] != datetime.datetime(2024, 1, 2):
    fail("getdate and max of a datetime", repr(row))
print("PASS getdate and max of a datetime", flush=True)

# Parameters into typed places, and (for pyodbc, whose parameters are typed on the wire) parameters
# read back as themselves.
cur.execute(f"select cast({PARAM} as decimal(10,2)) * 2, cast({PARAM} as datetime), cast({PARAM} as date), "
             f"cast({PARAM} as bit)",
             (Decimal("1.25"), datetime.datetime(2024, 3, 5, 10, 30), datetime.date(2024, 3, 5), True))
check("parameters converted", cur.fetchone(),
      [Decimal("2.50"), datetime.datetime(2024, 3, 5, 10, 30), datetime.date(2024, 3, 5), True])
if args.driver == "pyodbc":
    cur.execute("select ?, ?, ?, ?", (Decimal("1.25"), datetime.datetime(2024, 3, 5, 10, 30),
                                      datetime.date(2024, 3, 5), True))
    got = cur.fetchone()
    if not isinstance(got[0], Decimal) or got[0] != Decimal("1.25") or got[1] != datetime.datetime(2024, 3, 5, 10, 30) \
            or got[2] != datetime.date(2024, 3, 5) or got[3] is not True:
        fail("parameters as themselves", repr(got))
    print("PASS parameters as themselves", flush=True)
    # datetime and time go as datetime2 and time (TDS 7.3's types; pyodbc sends milliseconds): .125
    # stays .125, where a datetime would hold .127.
    cur.execute("select ?, ?, datediff(ms, ?, '2024-03-05 10:30:15.126')",
                (datetime.datetime(2024, 3, 5, 10, 30, 15, 125000), datetime.time(10, 30, 15),
                 datetime.datetime(2024, 3, 5, 10, 30, 15, 125000)))
    check("datetime2 and time parameters", cur.fetchone(),
          [datetime.datetime(2024, 3, 5, 10, 30, 15, 125000), datetime.time(10, 30, 15), 1])

# Exact parameters keep every digit: a money near its limit and an 18-digit decimal, stored and compared.
big_money, big_decimal = Decimal("922337203685477.5807"), Decimal("12345678901234.5678")
cur.execute("if object_id('ExactParams') is not null drop table ExactParams")
cur.execute("create table ExactParams (m money, d decimal(18,4))")
cur.execute(f"insert ExactParams values ({PARAM}, {PARAM})", (big_money, big_decimal))
cur.execute(f"select m, d from ExactParams where m = {PARAM} and d = {PARAM}", (big_money, big_decimal))
got = cur.fetchall()
cur.execute("drop table ExactParams")
check("exact parameters", got[0] if got else [None, None], [big_money, big_decimal])

# datetime2, time and datetimeoffset in their own TDS types (7.3 and later, which FreeTDS speaks first),
# binary as bytes, a decimal beyond 18 digits, money's text. pyodbc reads datetimeoffset (ODBC type -155)
# only through a converter of the driver's SQL_SS_TIMESTAMPOFFSET_STRUCT; pymssql hands over FreeTDS's
# own structure (100 ns of the UTC day, days since 1900, offset in minutes), read here as bytes.
def offset_struct(raw):
    y, mo, d, h, mi, sec, ns, tzh, tzm = struct.unpack("<6hI2h", raw)
    return datetime.datetime(y, mo, d, h, mi, sec, ns // 1000,
                             datetime.timezone(datetime.timedelta(hours=tzh, minutes=tzm)))


if args.driver == "pyodbc":
    conn.add_output_converter(-155, offset_struct)
cur.execute("select cast('2024-03-05 10:30:15.1234567' as datetime2(3)), cast('10:30:15.5' as time(7)), "
            "cast('2024-03-05 10:30:15.25 +08:00' as datetimeoffset(2)), cast(0x4142 as varbinary(4)), "
            "cast('1000000000000000000000000000.5' as decimal(38,10)), cast($5 as varchar(10))")
row = cur.fetchone()
check("datetime2, time, binary, wide decimal, money text",
      [row[0], row[1], row[3], row[4], row[5]],
      [datetime.datetime(2024, 3, 5, 10, 30, 15, 123000), datetime.time(10, 30, 15, 500000), b"AB",
       Decimal("1000000000000000000000000000.5000000000"), "5.00"])
dto = row[2]
if isinstance(dto, bytes) and len(dto) == 16:
    utc_ticks, days, offset = struct.unpack("<qih", dto[:14])
    dto = (datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, microseconds=utc_ticks // 10)
           + datetime.timedelta(minutes=offset)).replace(
        tzinfo=datetime.timezone(datetime.timedelta(minutes=offset)))
want = datetime.datetime(2024, 3, 5, 10, 30, 15, 250000, datetime.timezone(datetime.timedelta(hours=8)))
if not isinstance(dto, datetime.datetime) or dto != want or dto.utcoffset() != want.utcoffset():
    fail("datetimeoffset", repr(row[2]))
print("PASS datetimeoffset", flush=True)

if args.driver == "pymssql":
    # Before TDS 7.3 these types go as nvarchar, their text as the instance writes it.
    old = pymssql.connect(server="127.0.0.1", port=args.port, user="sa", password=args.password,
                          database="master", login_timeout=10, tds_version="7.1")
    oc = old.cursor()
    oc.execute("select cast('2024-03-05 10:30:15.1234567' as datetime2(3)), cast('10:30:15.5' as time(2)), "
               "cast('2024-03-05' as date)")
    check("date types as text before TDS 7.3", oc.fetchone(),
          ["2024-03-05 10:30:15.123", "10:30:15.50", "2024-03-05"])
    old.close()
print("DONE")
