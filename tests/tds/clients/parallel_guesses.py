# N wrong logins at once from this address, each on a connection of its own; prints how many failed as
# logins (18456) and how many otherwise.
import sys
import threading

import pymssql

port, n = int(sys.argv[1]), int(sys.argv[2])
counts = {'failed': 0, 'other': 0}
lock = threading.Lock()


def guess(i):
    try:
        pymssql.connect(server='127.0.0.1', port=port, user='sa', password='wrong%d' % i, login_timeout=120)
        kind = 'other'
    except pymssql.Error as e:
        kind = 'failed' if '18456' in str(e) or 'Login failed' in str(e) else 'other'
    with lock:
        counts[kind] += 1


threads = [threading.Thread(target=guess, args=(i,)) for i in range(n)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print('FAILED', counts['failed'], 'OTHER', counts['other'])
