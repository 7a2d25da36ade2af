# Opens N sessions at once and holds them: prints how many opened, answered a query, were refused with
# error 17809, and failed otherwise; then closes them and opens one more.
import sys

import pymssql

port, password, n = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
opened, refused, other = [], 0, []
for _ in range(n):
    try:
        opened.append(pymssql.connect(server='127.0.0.1', port=port, user='sa', password=password,
                                      database='VEVOREraVudo', login_timeout=120))
    except pymssql.Error as e:
        if '17809' in str(e):
            refused += 1
        else:
            other.append(str(e)[:200])
answered = 0
for c in opened:
    cur = c.cursor()
    cur.execute('select count(*) from AccList')
    answered += 1 if cur.fetchone()[0] == 1 else 0
print('OPENED', len(opened), 'ANSWERED', answered, 'REFUSED', refused, 'OTHER', len(other), other[:3])
for c in opened:
    c.close()
c = pymssql.connect(server='127.0.0.1', port=port, user='sa', password=password, login_timeout=120)
cur = c.cursor()
cur.execute('select 6*7')
print('AFTER', cur.fetchone()[0])
