# "fill": makes a table of 2^n rows (an int key and a 100-character text). "read": reads it back with one
# select, checks every row in order, and prints the rows read and the milliseconds to the first row and
# to the last. "warm": opens the database and reads one row. Runs of their own, so that the caller can
# look at the server in between.
import sys
import time

import pymssql

port, password, n, mode = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
c = pymssql.connect(server='127.0.0.1', port=port, user='sa', password=password, autocommit=True,
                    login_timeout=120)
cur = c.cursor()
if mode == 'warm':
    cur.execute("use BigResult")
    cur.execute("select top 1 id from Big")
    print('WARM', cur.fetchone()[0])
    sys.exit(0)
if mode == 'read':
    cur.execute("use BigResult")
    t0 = time.monotonic()
    cur.execute("select id, pad from Big order by id")
    first_ms, rows, ordered = None, 0, True
    for row in cur:
        if first_ms is None:
            first_ms = (time.monotonic() - t0) * 1000
        rows += 1
        ordered = ordered and row[0] == rows and row[1] == 'x' * 100
    print('ROWS', rows, 'ORDERED', int(ordered), 'FIRST_MS', int(first_ms or 0),
          'ALL_MS', int((time.monotonic() - t0) * 1000), flush=True)
    sys.exit(0)
cur.execute("create database BigResult")
cur.execute("use BigResult "
            "create table Big (id int not null primary key, pad varchar(100) not null) "
            "insert into Big values (1, replicate('x', 100))")
cur.execute("begin transaction")
for _ in range(n):
    cur.execute("insert into Big select id + (select count(*) from Big), pad from Big")
cur.execute("commit transaction")
cur.execute("select count(*) from Big")
total = cur.fetchone()[0]
print('FILLED', total, flush=True)
